#include "simphone/rearrange.h"

#include <vector>

namespace corvane::simphone {

namespace {

using plist::Value;

void DropNonDictionaries(plist::Array* list);

void CloseFolderGaps(Value* item) {
  Value* pages = item->Find("iconLists");
  if (pages == nullptr || pages->array() == nullptr) return;
  for (Value& page : *pages->array()) {
    if (plist::Array* members = page.array()) DropNonDictionaries(members);
  }
}

void DropNonDictionaries(plist::Array* list) {
  std::erase_if(*list, [](const Value& v) { return !v.is_dict(); });
  for (Value& item : *list) CloseFolderGaps(&item);
}

// The app items of `list`, folders opened, in order.
void CollectAppItems(const plist::Array& list, std::vector<const Value*>* out) {
  for (const Value& item : list) {
    if (model::IsApp(item)) out->push_back(&item);
    if (model::IsFolder(item)) {
      for (const Value* member : model::FolderMemberRefs(item)) {
        if (model::IsApp(*member)) out->push_back(member);
      }
    }
  }
}

}  // namespace

model::Layout Rearrange(const model::Layout& written, const model::Layout& before,
                        const std::set<std::string>& installed, size_t max_pages) {
  model::Layout out;
  for (const Value& list : written) {
    if (!list.is_array()) continue;
    Value kept = list;
    DropNonDictionaries(kept.array());
    bool is_dock = out.empty();
    if (!is_dock && kept.array()->empty()) continue;
    if (!is_dock && out.size() > max_pages) break;
    out.push_back(std::move(kept));
  }
  if (out.empty()) out.emplace_back(plist::Array{});

  std::set<std::string> placed = model::AppSet(out);
  plist::Array left_out;
  for (const Value& list : before) {
    if (!list.is_array()) continue;
    std::vector<const Value*> apps;
    CollectAppItems(*list.array(), &apps);
    for (const Value* app : apps) {
      std::string bundle = model::BundleOf(*app);
      if (!installed.contains(bundle) || placed.contains(bundle)) continue;
      placed.insert(bundle);
      left_out.push_back(*app);
    }
  }
  if (!left_out.empty()) out.emplace_back(std::move(left_out));
  return out;
}

}  // namespace corvane::simphone
