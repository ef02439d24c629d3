#include "simphone/items.h"

namespace corvane::simphone {

Kind KindOf(plist_t item) {
  if (!IsDict(item)) return Kind::kOther;
  if (TextAt(item, "listType") == "folder") return Kind::kFolder;
  if (IsArray(Get(item, "elements"))) return Kind::kStack;
  if (TextAt(item, "elementType") == "widget" || Has(item, "widgetIdentifier") || Has(item, "gridSize"))
    return Kind::kWidget;
  if (Has(item, "webClipURL")) return Kind::kWebClip;
  if (!TextAt(item, "bundleIdentifier").empty()) return Kind::kApp;
  if (!TextAt(item, "displayIdentifier").empty()) return Kind::kOffloaded;
  return Kind::kOther;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kApp: return "app";
    case Kind::kOffloaded: return "offloaded";
    case Kind::kFolder: return "folder";
    case Kind::kStack: return "stack";
    case Kind::kWidget: return "widget";
    case Kind::kWebClip: return "webclip";
    default: return "other";
  }
}

std::string AppBundle(plist_t item) {
  switch (KindOf(item)) {
    case Kind::kApp: return TextAt(item, "bundleIdentifier");
    case Kind::kOffloaded: return TextAt(item, "displayIdentifier");
    default: return {};
  }
}

std::vector<plist_t> FolderPages(plist_t folder) {
  std::vector<plist_t> pages;
  if (KindOf(folder) != Kind::kFolder) return pages;
  plist_t lists = Get(folder, "iconLists");
  for (uint32_t i = 0; i < Size(lists); ++i) {
    if (IsArray(At(lists, i))) pages.push_back(At(lists, i));
  }
  return pages;
}

Plist FolderItem(std::string_view name, std::vector<Plist> members, size_t per_page) {
  if (per_page == 0) per_page = 1;
  Plist pages = NewArray();
  Plist page = NewArray();
  for (Plist& member : members) {
    if (Size(page.get()) == per_page) {
      Append(pages.get(), std::move(page));
      page = NewArray();
    }
    Append(page.get(), std::move(member));
  }
  Append(pages.get(), std::move(page));
  return Dict("displayName", Str(name), "listType", Str("folder"), "iconLists", std::move(pages));
}

}  // namespace corvane::simphone
