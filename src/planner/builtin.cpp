/*
 * Turns a free-text prompt into folders by looking words up in a table. Mentions() cuts the prompt
 * into tokens, finds the kinds they name and gives each mention the genres no earlier one holds,
 * so the genre sets never overlap. PlanBuiltin() then sorts the apps into one list per mention by
 * genre and settles the mentions in order: the apps join a matching folder or form a new one, or
 * the mention's name goes into the note as having too few.
 */
#include "planner/builtin.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "catalog/catalog.h"

namespace corvane::planner {

namespace {

// One kind of app: the word the list of known words shows, every word
// (or two-word phrase) that names it, and the store genres it takes.
struct AppKind {
  // Lower-case, because FolderFor() compares it with lower-cased labels.
  const char* headline;
  // Lower-case, one word or two joined by a single space: Mentions() looks up no longer phrase.
  std::vector<std::string_view> words;
  // Compared exactly with PlanApp::genre, so spelling and case must match. Kinds may share a
  // genre, as "work" and "business" do; the earlier mention then gets it.
  std::vector<std::string_view> genres;
};

const std::vector<AppKind>& Kinds() {
  // Built once, on first use, and never changed, so pointers to its elements stay valid and
  // Mentions() can compare kinds by address.
  static const std::vector<AppKind> kinds = {
      {"games", {"games", "game", "gaming"}, {"Games"}},
      {"money", {"money", "finance", "finances", "financial", "bank", "banking", "budget", "budgeting", "payments"},
       {"Finance"}},
      {"photos", {"photos", "photo", "photography", "camera", "videos", "video"}, {"Photo & Video"}},
      {"music", {"music", "audio", "songs"}, {"Music"}},
      {"travel", {"travel", "trips", "trip", "vacation", "vacations", "holidays"}, {"Travel"}},
      {"maps", {"maps", "navigation", "directions"}, {"Navigation"}},
      {"health", {"health", "fitness", "workout", "workouts", "exercise"}, {"Health & Fitness"}},
      {"medical", {"medical", "medicine"}, {"Medical"}},
      {"social", {"social", "social media", "social networking", "chat", "messaging"}, {"Social Networking"}},
      {"news", {"news", "magazines", "newspapers"}, {"News", "Magazines & Newspapers"}},
      {"shopping", {"shopping", "shop", "shops"}, {"Shopping"}},
      {"food", {"food", "drink", "drinks", "cooking", "recipes", "restaurants"}, {"Food & Drink"}},
      {"education", {"education", "learning", "school", "study"}, {"Education"}},
      {"productivity", {"productivity", "office"}, {"Productivity"}},
      {"work", {"work"}, {"Productivity", "Business"}},
      {"business", {"business"}, {"Business"}},
      {"utilities", {"utilities", "utility", "tools"}, {"Utilities"}},
      {"kids", {"kids", "children", "family"}, {"Kids"}},
      {"entertainment", {"entertainment", "movies", "tv", "streaming", "shows"}, {"Entertainment"}},
      {"books", {"books", "reading", "ebooks"}, {"Books", "Book"}},
      {"reference", {"reference"}, {"Reference"}},
      {"lifestyle", {"lifestyle"}, {"Lifestyle"}},
      {"sports", {"sports", "sport"}, {"Sports"}},
      {"weather", {"weather"}, {"Weather"}},
      {"design", {"design", "graphics"}, {"Graphics & Design"}},
      {"developer tools", {"developer tools", "developer", "developers", "coding"}, {"Developer Tools"}},
  };
  return kinds;
}

// One word of the request: lower-cased for matching, as typed for naming.
struct Token {
  std::string lower;
  std::string typed;
};

// Runs of ASCII letters, and "&" on its own.
std::vector<Token> Tokenise(std::string_view text) {
  std::vector<Token> tokens;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) tokens.push_back({LowerASCII(word), word});
    word.clear();
  };
  // Digits, punctuation and non-ASCII bytes end a word and leave no token, so "social, media"
  // still reads as the phrase "social media", and "e-books" yields "books".
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word.push_back(c);
      continue;
    }
    flush();
    if (c == '&') tokens.push_back({"&", "&"});
  }
  // A word at the very end of the text has no separator after it to flush it.
  flush();
  return tokens;
}

// The kind named by the phrase `lower`, or null.
const AppKind* KindNamed(std::string_view lower) {
  for (const AppKind& kind : Kinds()) {
    if (std::find(kind.words.begin(), kind.words.end(), lower) != kind.words.end()) return &kind;
  }
  return nullptr;
}

// A word as a folder name: as typed when the user capitalised any of it,
// else with its first letter raised.
std::string NameWord(const Token& token) {
  if (token.typed != token.lower) return token.typed;
  std::string out = token.lower;
  // Needs a first character from a to z. Mentions() passes only words found in the table, so "&"
  // does not get here.
  out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A kind as the user named it.
struct Mention {
  const AppKind* kind;
  std::string name;
  std::set<std::string, std::less<>> genres;  // those no earlier mention took
  size_t end = 0;                             // the token after its words
};

std::vector<Mention> Mentions(std::string_view prompt) {
  std::vector<Token> tokens = Tokenise(prompt);
  std::vector<Mention> mentions;
  std::set<std::string, std::less<>> taken;
  for (size_t i = 0; i < tokens.size();) {
    // The pair is tried first; otherwise "social media" would match "social" alone and the folder
    // would lose half its name.
    size_t length = 2;
    const AppKind* kind = i + 1 < tokens.size() ? KindNamed(tokens[i].lower + " " + tokens[i + 1].lower) : nullptr;
    if (kind == nullptr) {
      length = 1;
      kind = KindNamed(tokens[i].lower);
    }
    if (kind == nullptr) {
      ++i;
      continue;
    }
    std::string name = NameWord(tokens[i]);
    if (length == 2) name += " " + NameWord(tokens[i + 1]);
    // "health and fitness", "food & drink": two words for one kind make
    // one folder named by both.
    if (!mentions.empty() && mentions.back().kind == kind && mentions.back().end + 1 == i &&
        (tokens[i - 1].lower == "and" || tokens[i - 1].lower == "&")) {
      // For "food & drink", "food" ends at 1 and "drink" is token 2, so end + 1 == i and token 1
      // is "&". The name becomes "Food & Drink" and `end` becomes 3, which lets a further "and"
      // extend it again.
      mentions.back().name += " & " + name;
      mentions.back().end = i + length;
      i += length;
      continue;
    }
    Mention mention{kind, name, {}, i + length};
    for (std::string_view genre : kind->genres) {
      // insert() reports false for a genre already held. After "business", "work" keeps just
      // Productivity; after "games", "gaming" keeps nothing, and the check below drops it.
      if (taken.insert(std::string(genre)).second) mention.genres.emplace(genre);
    }
    if (!mention.genres.empty()) mentions.push_back(std::move(mention));
    i += length;
  }
  return mentions;
}

// The folder on the pages that already stands for `mention`: one labelled
// with its name, its headline, or one of its genres (long or short).
const ExistingFolder* FolderFor(const Mention& mention, const std::vector<ExistingFolder>& folders,
                                const std::set<std::string>& used) {
  // Genres held by an earlier mention are not in mention.genres, so their labels do not match
  // here.
  std::set<std::string> names = {LowerASCII(mention.name), mention.kind->headline};
  for (const std::string& genre : mention.genres) {
    names.insert(LowerASCII(genre));
    names.insert(LowerASCII(catalog::GenreAlias(genre)));
  }
  for (const ExistingFolder& folder : folders) {
    // `used` stops two mentions from claiming one folder; among several matches the first in the
    // request's order wins. The result points into `folders` and lives no longer than it.
    if (!used.contains(folder.id) && names.contains(LowerASCII(TrimSpace(folder.name)))) return &folder;
  }
  return nullptr;
}

// Three parts give "a, b and c", two give "a and b", one stands alone, and none gives an empty
// string.
std::string JoinAnd(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

// The empty result for no names is skipped by JoinSentences().
std::string TooFewSentence(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return "There are not enough loose apps here to make a " + names[0] + " folder.";
  return "There are not enough loose apps here to make " + JoinAnd(names) + " folders.";
}

std::string UnknownSentence(size_t unknown) {
  if (unknown == 0) return "";
  if (unknown == 1) return "1 app without a known App Store category is left where it is.";
  return std::to_string(unknown) + " apps without a known App Store category are left where they are.";
}

std::string JoinSentences(const std::vector<std::string>& sentences) {
  std::string out;
  for (const std::string& sentence : sentences) {
    // Lets a caller pass "" for a sentence that does not apply without leaving a stray space.
    if (sentence.empty()) continue;
    out += (out.empty() ? "" : " ") + sentence;
  }
  return out;
}

}  // namespace

std::string BuiltinWords() {
  std::vector<std::string> headlines;
  for (const AppKind& kind : Kinds()) headlines.emplace_back(kind.headline);
  // The four sample words are fixed text, so they must stay in the table of kinds for this
  // sentence to hold.
  return "The built-in organizer knows these kinds of app: " + JoinAnd(headlines) +
         ", and everyday words for them such as finance, fitness, movies or recipes.";
}

// A test plans each example with two apps for every genre in its own list and expects an empty
// note, so a new example needs its words in Kinds() and its genres in that list.
std::vector<std::string> BuiltinExamples() {
  return {
      "Games in one folder",
      "Work, Money, Travel and Kids folders; leave the rest",
      "Social apps in one folder and news in another",
      "Health & Fitness and Food & Drink folders",
      "Photos, music and entertainment in separate folders",
  };
}

Outcome PlanBuiltin(const Request& request) {
  std::vector<Mention> mentions = Mentions(request.prompt);
  // This is not a failure: `error` stays empty, so ok() is true and the note carries the
  // explanation.
  if (mentions.empty()) {
    Outcome nothing;
    nothing.plan.note = "The built-in organizer found no kind of app it knows in that request. " + BuiltinWords();
    return nothing;
  }
  // Runs parallel to `mentions`: members[m] holds the app ids for mentions[m].
  std::vector<std::vector<std::string>> members(mentions.size());
  size_t unknown = 0;
  for (const PlanApp& app : request.apps) {
    // Only an empty genre counts as unknown. An app whose genre nobody named stays loose without
    // being counted.
    if (app.genre.empty()) {
      ++unknown;
      continue;
    }
    for (size_t m = 0; m < mentions.size(); ++m) {
      if (mentions[m].genres.contains(app.genre)) {
        members[m].push_back(app.id);
        // The genre sets do not overlap, so no later mention could match.
        break;
      }
    }
  }
  Outcome out;
  std::vector<std::string> too_few;
  std::set<std::string> used;
  for (size_t m = 0; m < mentions.size(); ++m) {
    const ExistingFolder* folder = FolderFor(mentions[m], request.folders, used);
    // One app is enough to add to an existing folder, while a new one needs two. A matched folder
    // with no apps to add is not marked used and stays open to later mentions.
    if (folder != nullptr && !members[m].empty()) {
      used.insert(folder->id);
      // The label is passed on as it stands, blanks included; the id is what marks this as an
      // addition.
      out.plan.folders.push_back({folder->name, members[m], folder->id});
    } else if (members[m].size() >= 2) {
      out.plan.folders.push_back({mentions[m].name, members[m], std::nullopt});
    } else {
      too_few.push_back(mentions[m].name);
    }
  }
  out.plan.note = JoinSentences({TooFewSentence(too_few), UnknownSentence(unknown)});
  return out;
}

}  // namespace corvane::planner
