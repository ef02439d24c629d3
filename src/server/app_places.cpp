#include "server/app_places.h"

#include <algorithm>
#include <set>

#include "model/widgets.h"
#include "server/list_identity.h"

namespace corvane::server {

namespace {

std::string NameOfFolder(const model::Value& folder) {
  std::string name = model::str(folder, "displayName");
  return name.empty() ? "Folder" : name;
}

const plist::Array* ItemsOf(const model::Layout& layout, size_t list) {
  return list < layout.size() ? layout[list].array() : nullptr;
}

}  // namespace

PageMatch MatchLayouts(const model::Layout& before, const model::Layout& after) {
  std::vector<ListIdentity> a, b;
  for (const model::Value& list : before) a.push_back(IdentityOf(list));
  for (const model::Value& list : after) b.push_back(IdentityOf(list));
  std::map<std::pair<Side, size_t>, std::vector<std::string>> tokens;
  return MatchPages(a, b, [&](Side side, size_t index) -> const std::vector<std::string>& {
    auto [it, added] = tokens.try_emplace({side, index});
    if (added) it->second = ItemTokens(side == Side::kBaseline ? before[index] : after[index]);
    return it->second;
  });
}

std::map<std::string, AppPlace> AppPlaces(const model::Layout& layout) {
  std::map<std::string, AppPlace> places;
  for (size_t l = 0; l < layout.size(); ++l) {
    const plist::Array* items = ItemsOf(layout, l);
    if (items == nullptr) continue;
    for (size_t i = 0; i < items->size(); ++i) {
      const model::Value& item = (*items)[i];
      if (model::IsFolder(item)) {
        for (const model::Value* member : model::FolderMemberRefs(item)) {
          if (model::IsApp(*member)) places.try_emplace(model::BundleOf(*member), AppPlace{int(l), NameOfFolder(item), i});
        }
      } else if (model::IsApp(item)) {
        places.try_emplace(model::BundleOf(item), AppPlace{int(l), "", i});
      }
    }
  }
  places.erase("");
  return places;
}

std::string ItemKey(const model::Value& item) {
  if (!item.is_dict()) return "";
  if (model::IsFolder(item)) return "folder:" + NameOfFolder(item);
  if (model::IsApp(item)) return "app:" + model::BundleOf(item);
  if (model::IsWidget(item)) return "widget:" + model::WidgetBundle(item);
  return "other:" + model::Label(item);
}

std::vector<std::string> ItemKeys(const model::Value& list) {
  std::vector<std::string> keys;
  if (const plist::Array* items = list.array()) {
    for (const model::Value& item : *items) keys.push_back(ItemKey(item));
  }
  return keys;
}

std::vector<size_t> OffCommonOrder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::multiset<std::string> in_a(a.begin(), a.end()), in_b(b.begin(), b.end());
  std::vector<std::string> ca;
  std::vector<size_t> cb;  // positions in b of the items a holds too
  for (const std::string& k : a) {
    if (!k.empty() && in_b.contains(k)) ca.push_back(k);
  }
  for (size_t j = 0; j < b.size(); ++j) {
    if (!b[j].empty() && in_a.contains(b[j])) cb.push_back(j);
  }
  // A longest common subsequence; pages are small, so the table is too.
  const size_t n = ca.size(), m = cb.size();
  std::vector<int> len((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> int& { return len[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = ca[i] == b[cb[j]] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<bool> kept(m, false);
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (ca[i] == b[cb[j]]) {
      kept[j] = true;
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  std::vector<size_t> off;
  for (size_t j = 0; j < m; ++j) {
    if (!kept[j]) off.push_back(cb[j]);
  }
  return off;
}

std::vector<std::string> AppsMovedOrNew(const model::Layout& before, const model::Layout& after,
                                        const std::map<std::string, std::string>& renamed) {
  PageMatch match = MatchLayouts(before, after);
  std::map<std::string, AppPlace> was = AppPlaces(before);
  // Per list of `after`: the top-level positions that left their page's order.
  std::vector<std::set<size_t>> off(after.size());
  for (size_t l = 0; l < after.size(); ++l) {
    int b = l < match.was.size() ? match.was[l] : -1;
    if (b < 0) continue;
    std::vector<size_t> moved = OffCommonOrder(ItemKeys(before[size_t(b)]), ItemKeys(after[l]));
    off[l].insert(moved.begin(), moved.end());
  }
  std::vector<std::string> out;
  for (const auto& [bundle, now] : AppPlaces(after)) {
    auto it = was.find(bundle);
    if (it == was.end()) {
      out.push_back(bundle);
      continue;
    }
    const AppPlace& then = it->second;
    auto name = renamed.find(then.folder);
    const std::string& then_folder = name == renamed.end() ? then.folder : name->second;
    bool same_page = size_t(then.list) < match.now.size() && match.now[size_t(then.list)] == now.list;
    bool same_folder = then_folder == now.folder;
    bool in_order = !now.folder.empty() || !off[size_t(now.list)].contains(now.index);
    if (!same_page || !same_folder || !in_order) out.push_back(bundle);
  }
  return out;
}

}  // namespace corvane::server
