/*
 * Classifies layout items by the keys they carry, and reads or rebuilds what callers need from
 * them: identity, label, bundle ids and folder pages. Lookups by str turn a value of another type
 * into text through TextForm and an absent key into an empty string, so the kind tests need no
 * error path. The folder readers and SetFolderMembers share one shape for iconLists: an array of
 * pages, which are arrays of items.
 */
#include "model/items.h"

#include <array>

namespace corvane::model {

namespace {

// The order is a priority: the first key present decides the identity, even when its value is
// empty. The misspelt key counts for identity only; IsApp still needs a non-empty
// bundleIdentifier.
constexpr std::array<std::string_view, 4> kIdentityKeys = {
    "displayIdentifier", "bundleIdentifier", "bundleIdentifer", "BundleID"};
// Any one of these keeps an item from being an app even when it has a bundle id, as a web clip
// can.
constexpr std::array<std::string_view, 4> kNotAppKeys = {
    "widgetIdentifier", "elementType", "gridSize", "webClipURL"};

const Value* FirstIdentityKey(const Value& item) {
  for (std::string_view key : kIdentityKeys) {
    if (const Value* v = item.Find(key)) return v;
  }
  return nullptr;
}

std::string ListTypeForm(const Value& item) {
  std::string type = str(item, "listType");
  return type.empty() ? "<unknown>" : "<" + type + ">";
}

void CollectBundles(const Value& v, std::set<std::string>* out) {
  if (const plist::Dict* d = v.dict()) {
    for (const auto& [key, child] : *d) {
      if (key == "bundleIdentifier") {
        const std::string* text = child.string();
        // An id that is not text still counts, under its text form.
        if (text == nullptr) {
          std::string form = TextForm(child);
          if (!form.empty()) out->insert(std::move(form));
        } else if (!text->empty()) {
          out->insert(*text);
        }
      }
      // Runs for the children of bundleIdentifier as well, so nested ids are found whatever key
      // they sit under.
      CollectBundles(child, out);
    }
  } else if (const plist::Array* a = v.array()) {
    for (const Value& child : *a) CollectBundles(child, out);
  }
}

}  // namespace

std::string TextForm(const Value& v) {
  switch (v.type()) {
    case plist::Type::kString: return *v.string();
    case plist::Type::kInteger: return v.integer()->ToString();
    case plist::Type::kReal: return plist::FormatReal(*v.real());
    case plist::Type::kBool: return *v.boolean() ? "true" : "false";
    case plist::Type::kDate: return v.date()->ToISO8601();
    case plist::Type::kData: return v.data()->bytes;
    case plist::Type::kArray: {
      std::string out = "[";
      for (const Value& child : *v.array()) {
        if (out.size() > 1) out.push_back(' ');
        out.append(TextForm(child));
      }
      out.push_back(']');
      return out;
    }
    case plist::Type::kDict: {
      std::string out = "map[";
      for (const auto& [key, child] : *v.dict()) {
        // 4 is the length of the opening "map[". An entry adds at least its colon, so from the
        // second entry on a space goes first, as in map[a:1 b:2].
        if (out.size() > 4) out.push_back(' ');
        out.append(key).append(":").append(TextForm(child));
      }
      out.push_back(']');
      return out;
    }
  }
  return "";
}

std::string str(const Value& item, std::string_view key) {
  const Value* v = item.Find(key);
  if (v == nullptr) return "";
  if (const std::string* s = v->string()) return *s;
  return TextForm(*v);
}

bool HasIdentityKey(const Value& item) { return FirstIdentityKey(item) != nullptr; }

bool IsFolder(const Value& item) { return item.is_dict() && str(item, "listType") == "folder"; }

bool IsApp(const Value& item) {
  if (!item.is_dict() || IsFolder(item) || FirstIdentityKey(item) == nullptr) return false;
  for (std::string_view key : kNotAppKeys) {
    if (item.Has(key)) return false;
  }
  std::string icon_type = str(item, "iconType");
  // An absent iconType reads as empty and is allowed, while another type such as custom is not.
  return (icon_type.empty() || icon_type == "app") && !str(item, "bundleIdentifier").empty();
}

bool IsTile(const Value& item) { return IsApp(item) || IsFolder(item); }

bool IsWidget(const Value& item) {
  if (!item.is_dict() || IsFolder(item)) return false;
  // Presence alone is enough for these three keys, so an empty elements array makes a widget,
  // although IsStack says no to it.
  return item.Has("gridSize") || item.Has("widgetIdentifier") || item.Has("elements") ||
         str(item, "elementType") == "widget";
}

bool IsStack(const Value& item) {
  const Value* elements = item.Find("elements");
  return elements != nullptr && elements->array() != nullptr && !elements->array()->empty();
}

std::string Identity(const Value& item) {
  if (!item.is_dict()) return "<non-dict>";
  if (const Value* id = FirstIdentityKey(item)) {
    return id->string() ? *id->string() : TextForm(*id);
  }
  return ListTypeForm(item);
}

std::string Label(const Value& item) {
  if (!item.is_dict()) return "<non-dict>";
  // Unlike in Identity, an empty text is passed over, and the bundle id comes before
  // displayIdentifier.
  for (std::string_view key : {"displayName", "bundleIdentifier", "displayIdentifier"}) {
    std::string text = str(item, key);
    if (!text.empty()) return text;
  }
  return ListTypeForm(item);
}

std::string BundleOf(const Value& item) { return str(item, "bundleIdentifier"); }

std::vector<const Value*> FolderMemberRefs(const Value& item) {
  std::vector<const Value*> out;
  if (!IsFolder(item)) return out;
  const Value* lists = item.Find("iconLists");
  if (lists == nullptr || lists->array() == nullptr) return out;
  for (const Value& page : *lists->array()) {
    if (page.array() == nullptr) continue;
    for (const Value& member : *page.array()) {
      if (member.is_dict()) out.push_back(&member);
    }
  }
  return out;
}

std::vector<Value> FolderMembers(const Value& item) {
  std::vector<Value> out;
  for (const Value* member : FolderMemberRefs(item)) out.push_back(*member);
  return out;
}

void SetFolderMembers(Value& folder, const std::vector<Value>& members, int per_page) {
  // A step of zero would never end the loop below, and a negative one would become a huge size_t.
  if (per_page < 1) per_page = 9;
  plist::Array pages;
  // With 10 members and 9 per page, i = 0 takes members 0 to 8, i = 9 takes member 9 alone, and i
  // = 18 ends the loop.
  for (size_t i = 0; i < members.size(); i += per_page) {
    size_t end = std::min(members.size(), i + per_page);
    pages.emplace_back(plist::Array(members.begin() + i, members.begin() + end));
  }
  if (pages.empty()) pages.emplace_back(plist::Array{});
  folder.Set("iconLists", Value(std::move(pages)));
}

std::set<std::string> AppSet(const Value& v) {
  std::set<std::string> out;
  CollectBundles(v, &out);
  return out;
}

std::set<std::string> AppSet(const Layout& layout) {
  std::set<std::string> out;
  for (const Value& list : layout) CollectBundles(list, &out);
  return out;
}

std::set<std::string> AppItemSet(const Layout& layout) {
  std::set<std::string> out;
  for (const Value& list : layout) {
    const plist::Array* items = list.array();
    if (items == nullptr) continue;
    for (const Value& item : *items) {
      if (IsApp(item)) out.insert(BundleOf(item));
      // Yields nothing for an item that is not a folder, so no kind test is needed here. A folder
      // inside a folder is not searched.
      for (const Value* member : FolderMemberRefs(item)) {
        if (IsApp(*member)) out.insert(BundleOf(*member));
      }
    }
  }
  return out;
}

Value NewIcon(std::string_view bundle) {
  // Both ids are needed: Identity looks at displayIdentifier first, while IsApp and BundleOf read
  // bundleIdentifier.
  plist::Dict d;
  d.emplace("bundleIdentifier", Value(bundle));
  d.emplace("displayIdentifier", Value(bundle));
  d.emplace("iconType", Value("app"));
  return Value(std::move(d));
}

}  // namespace corvane::model
