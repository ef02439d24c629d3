// The `remove` edit: apps taken off the Home Screen on purpose, off every
// page and out of their folders. The session remembers them, so the review
// does not ask to let iOS place them and the verdict can say when the phone
// put them back anyway.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "model/ops.h"
#include "server/edit.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kOnlyApps = "Only apps can be removed from the Home Screen.";
constexpr const char* kNothingChosen = "No app was chosen. Please try again.";

const model::Value* TileAt(const model::Layout& layout, Addr addr) {
  if (addr.list < 0 || static_cast<size_t>(addr.list) >= layout.size()) return nullptr;
  const plist::Array* items = layout[addr.list].array();
  if (items == nullptr || addr.slot < 0 || static_cast<size_t>(addr.slot) >= items->size()) return nullptr;
  return &(*items)[addr.slot];
}

// A tile ID names a page item; one with four numbers names a folder member.
bool IsMemberId(std::string_view id) { return std::count(id.begin(), id.end(), '.') == 3; }

// The app an ID names in `layout`, or why it cannot be removed.
Result<std::string> AppNamed(const model::Layout& layout, std::string_view id) {
  const model::Value* item = nullptr;
  std::vector<model::Value> members;
  if (IsMemberId(id)) {
    const MemberAddr m = TRY(memberIndex(layout, id));
    const model::Value* folder = TileAt(layout, Addr{m.list, m.slot});
    if (folder != nullptr) members = model::FolderMembers(*folder);
    if (m.index < 0 || static_cast<size_t>(m.index) >= members.size()) return Error(kNothingChosen);
    item = &members[m.index];
  } else {
    const Addr addr = TRY(tileAddr(id));
    item = TileAt(layout, addr);
    if (item == nullptr) return Error("That icon could not be found on the page. Please try again.");
  }
  if (!model::IsApp(*item)) return Error(kOnlyApps);
  return model::BundleOf(*item);
}

// The bundles the request names, in its order, each once: `from` (a tile or
// member ID), the tile IDs of `many`, or the bundle `app`.
Result<std::vector<std::string>> Chosen(const model::Layout& layout, const EditRequest& r) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](std::string bundle) {
    if (seen.insert(bundle).second) out.push_back(std::move(bundle));
  };
  if (!r.from.empty()) add(TRY(AppNamed(layout, r.from)));
  for (const std::string& id : r.many) add(TRY(AppNamed(layout, id)));
  if (!r.app.empty()) {
    if (!model::AppItemSet(layout).contains(r.app)) {
      return Error(model::AppSet(layout).contains(r.app) ? kOnlyApps : "That app is not on any page. Please try again.");
    }
    add(r.app);
  }
  if (out.empty()) return Error(kNothingChosen);
  return out;
}

}  // namespace

json RemoveApps(Studio& studio, const EditRequest& r) {
  return studio.Change(r.rev, [&](SessionState& state) {
    const int per_page = CapacityOf(state).folder_per_page;
    Result<std::vector<std::string>> chosen = Chosen(state.working, r);
    if (!chosen) return ChangeOutcome::Refused(chosen.error().text());
    for (const std::string& bundle : *chosen) {
      Result<void> done = model::RemoveApp(state.working, bundle, per_page);
      if (!done) return ChangeOutcome::Refused(done.error().text());
    }
    state.removed.insert(chosen->begin(), chosen->end());
    return ChangeOutcome::Committed({{"removed", *chosen}});
  });
}

}  // namespace corvane::server
