#include "cli/complete.h"

#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "cli/commands.h"
#include "cli/flags.h"

namespace corvane::cli {

namespace {

// The flag whose value is a file name.
constexpr std::string_view kFileFlag = "fixture";

// The flag a word such as "-port", "--port" or "-port=80" names, or nullptr.
const FlagSpec* FlagOf(std::string_view word) {
  word.remove_prefix(word.starts_with("--") ? 2 : 1);
  std::string_view name = word.substr(0, word.find('='));
  for (const FlagSpec& spec : FlagTable()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

bool TakesValue(const FlagSpec& spec) { return !std::holds_alternative<bool Flags::*>(spec.field); }

// Where the words before the one being typed leave the parser.
struct Position {
  const Command* command = nullptr;
  bool unknown_command = false;
  int arguments = 0;                    // the command's own words so far
  bool flags_ended = false;             // "--" or an argument: no flag may follow
  const FlagSpec* awaiting = nullptr;   // the flag whose value comes next
  const FlagSpec* last_flag = nullptr;  // the flag of the word just before, for a following "="
};

void Step(Position& at, std::string_view word) {
  if (word == "=" && at.last_flag != nullptr) {
    at.awaiting = std::exchange(at.last_flag, nullptr);
    return;
  }
  at.last_flag = nullptr;
  if (at.awaiting != nullptr) {
    at.awaiting = nullptr;
  } else if (!at.flags_ended && word == "--") {
    at.flags_ended = true;
  } else if (!at.flags_ended && word.size() >= 2 && word.front() == '-') {
    at.last_flag = FlagOf(word);
    if (at.last_flag != nullptr && TakesValue(*at.last_flag) && word.find('=') == std::string_view::npos) {
      at.awaiting = at.last_flag;
    }
  } else if (at.command == nullptr && !at.unknown_command) {
    at.command = FindCommand(word);
    at.unknown_command = at.command == nullptr;
    at.flags_ended = false;  // flags are read again after the command word
  } else {
    ++at.arguments;
    at.flags_ended = true;
  }
}

void AddMatching(std::vector<std::string>& out, std::string_view typed, std::string candidate) {
  if (candidate.starts_with(typed)) out.push_back(std::move(candidate));
}

std::vector<std::string> FlagWords(const Position& at, std::string_view typed) {
  std::vector<std::string> out;
  if (at.flags_ended || at.unknown_command) return out;
  std::string dashes = typed.starts_with("--") ? "--" : "-";
  if (at.command != nullptr) {
    for (std::string_view name : at.command->flags) AddMatching(out, typed, dashes + std::string(name));
  } else {
    for (const FlagSpec& spec : FlagTable()) AddMatching(out, typed, dashes + std::string(spec.name));
  }
  return out;
}

}  // namespace

Completion Complete(const std::vector<std::string>& words, const std::function<std::vector<std::string>()>& backups) {
  std::span<const std::string> all(words);
  std::string_view typed = all.empty() ? std::string_view() : std::string_view(all.back());
  Position at;
  for (const std::string& word : all.first(all.empty() ? 0 : all.size() - 1)) Step(at, word);
  if (typed == "=" && at.last_flag != nullptr) {
    at.awaiting = at.last_flag;  // the cursor stands just after "-flag="
    typed = "";
  }
  Completion out;
  if (at.awaiting != nullptr) {
    out.files = at.awaiting->name == kFileFlag;
  } else if (typed.starts_with("-")) {
    out.words = FlagWords(at, typed);
  } else if (at.command == nullptr && !at.unknown_command) {
    for (const Command& c : CommandTable()) AddMatching(out.words, typed, std::string(c.name));
  } else if (at.command != nullptr && at.command->argument == "backup" && at.arguments == 0) {
    for (std::string& name : backups()) AddMatching(out.words, typed, std::move(name));
  }
  return out;
}

std::string CompletionText(const Completion& completion) {
  if (completion.files) return "files\n";
  std::string out = "words\n";
  for (const std::string& word : completion.words) {
    bool plain = true;
    for (unsigned char c : word) plain = plain && c >= 0x20 && c != 0x7f;
    if (plain) out += word + "\n";
  }
  return out;
}

}  // namespace corvane::cli
