// `/api/pages/add`, `/api/pages/remove`, `/api/pages/move`,
// `/api/folders/create` and `/api/folders/rename`.
//
// Bodies are read strictly (body.h), every change commits through
// Studio::Change with the body's `rev`, and a folder name is trimmed and
// checked as `/api/edit` does it.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "model/names.h"
#include "model/ops.h"
#include "server/body.h"
#include "server/edit.h"
#include "server/structure.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kDockCannotGo = "The dock cannot be deleted.";
constexpr const char* kNoFolder = "That folder could not be found. Please try again.";
constexpr const char* kNameFolder = "Please give the folder a name.";
constexpr const char* kDefaultFolderName = "New Folder";

// List numbers arrive from request bodies, so any int is possible; negative ones are turned away
// before the cast to size_t. The dock, list 0, passes, so a caller that must spare it checks for
// that itself.
bool InLayout(const model::Layout& layout, int list) {
  return list >= 0 && static_cast<size_t>(list) < layout.size();
}

// An installed name that is empty counts as missing, so the answer never shows a blank name from
// the listing.
std::string AppNameIn(const SessionState& state, const std::string& bundle) {
  auto it = state.names.find(bundle);
  return it != state.names.end() && !it->second.empty() ? it->second : model::AppName(bundle);
}

// The list index serves as the page number unchanged, because the dock is list 0 and the first
// page is therefore 1.
std::string DeleteSentence(int index, size_t orphans) {
  std::string page = std::to_string(index);
  if (orphans == 0) return "Page " + page + " has no apps that would be lost, so it is safe to delete.";
  bool one = orphans == 1;
  std::string text = "Page ";
  text.append(page).append(" has ").append(std::to_string(orphans));
  text.append(one ? " app that is" : " apps that are").append(" not on any other page.");
  return text;
}

}  // namespace

// The orphans are worked out before the branch on `force`, because both answers list them and the
// page's content is gone after the erase.
ChangeOutcome removePageLocked(SessionState& state, int index, bool force) {
  model::Layout& layout = state.working;
  // List 0 lies inside any layout that is not empty, so the range check below would let the dock
  // through.
  if (index == 0) return ChangeOutcome::Refused(kDockCannotGo);
  if (!InLayout(layout, index)) return ChangeOutcome::Refused(model::kPageNotFound);

  std::set<std::string> page_apps = model::AppSet(layout[index]);
  std::set<std::string> elsewhere;
  // The dock takes part as well: an app of this page that is also in the dock is not lost.
  for (size_t i = 0; i < layout.size(); ++i) {
    if (static_cast<int>(i) == index) continue;
    std::set<std::string> apps = model::AppSet(layout[i]);
    elsewhere.insert(apps.begin(), apps.end());
  }
  std::set<std::string> installed;
  for (const device::App& app : state.apps) installed.insert(app.bundle);

  // Without the phone's listing nothing says an app is not installed, so
  // every app of the page found nowhere else is at risk.
  std::vector<std::pair<std::string, std::string>> orphans;  // name, bundle
  int installed_here = 0;
  for (const std::string& bundle : page_apps) {
    // When the listing is known, a bundle it does not contain counts neither as an orphan nor as a
    // duplicate.
    if (!state.apps_unknown && !installed.contains(bundle)) continue;
    ++installed_here;
    if (!elsewhere.contains(bundle)) orphans.emplace_back(AppNameIn(state, bundle), bundle);
  }
  // Pairs compare by name first and bundle second, so apps sharing a name still come out in a
  // fixed order.
  std::sort(orphans.begin(), orphans.end());
  // The first push_back turns the null into an array. Without orphans it stays null, so `orphans`
  // is then null in the answer and not [].
  json orphan_list = nullptr;
  for (const auto& [name, bundle] : orphans) orphan_list.push_back({{"bundle", bundle}, {"name", name}});

  if (force) {
    layout.erase(layout.begin() + index);
    return ChangeOutcome::Committed({{"orphans", orphan_list}});
  }
  // Counted by exclusion: every dictionary that is neither an app nor a folder adds one to
  // `widgets`, whatever its keys. Entries that are no dictionary are passed over.
  int others = 0;
  if (const plist::Array* items = layout[index].array()) {
    for (const model::Value& item : *items) {
      others += item.is_dict() && !model::IsApp(item) && !model::IsFolder(item) ? 1 : 0;
    }
  }
  // The question travels as a refusal, with the layout untouched, even when there are no orphans.
  // With five apps counted here and two of them orphans, `duplicates` is 3.
  return ChangeOutcome::Refused(DeleteSentence(index, orphans.size()),
                                {{"needs_confirm", true},
                                 {"orphans", orphan_list},
                                 {"duplicates", installed_here - static_cast<int>(orphans.size())},
                                 {"widgets", others}});
}

// `read` fills variables of the calling handler and `fn` uses them afterwards, both by reference.
// That works because `fn` runs only after decoding succeeded and while the handler is still
// waiting for the reply.
HttpReply ChangeRoute(Studio& studio, const HttpRequest& request, const std::function<void(RequestBody&)>& read,
                      const ChangeFn& fn) {
  std::optional<int64_t> rev;
  Result<void> decoded = RequestBody::ReadAll(request, [&](RequestBody& b) {
    b.Read("rev", rev);
    read(b);
  });
  if (!decoded) return writeJSON(Refused(decoded.error().text()));
  return writeJSON(studio.Change(rev, fn));
}

namespace {

// The handlers keep a reference to `studio` beyond this call, so it must outlive the router.
void AddPageRoutes(Router& router, Studio& studio) {
  router.Add("/api/pages/add", [&studio](const HttpRequest& request) {
    return ChangeRoute(studio, request, [](RequestBody&) {}, [](SessionState& state) {
      state.working.emplace_back(plist::Array{});
      // Taken after the append, so it is the new page's own index: a layout of four lists answers
      // 4.
      return ChangeOutcome::Committed({{"index", state.working.size() - 1}});
    });
  });
  router.Add("/api/pages/remove", [&studio](const HttpRequest& request) {
    // Declared inside the handler, so nothing carries over from one request to the next. An index
    // still at 0 names the dock, which removePageLocked refuses.
    int index = 0;
    bool force = false;
    return ChangeRoute(studio, request, [&](RequestBody& b) { b.Read("index", index).Read("force", force); },
               [&](SessionState& state) { return removePageLocked(state, index, force); });
  });
  router.Add("/api/pages/move", [&studio](const HttpRequest& request) {
    int from = 0, to = 0;
    return ChangeRoute(studio, request, [&](RequestBody& b) { b.Read("from", from).Read("to", to); },
               [&](SessionState& state) {
                 if (from == to) return ChangeOutcome::Unchanged();
                 Result<model::Layout> moved = model::MovePage(state.working, from, to);
                 if (!moved) return ChangeOutcome::Refused(moved.error().text());
                 // MovePage hands back a separate layout that is taken over only on success, so a
                 // refused move leaves `working` as it was.
                 state.working = std::move(*moved);
                 return ChangeOutcome::Committed();
               });
  });
}

void AddFolderRoutes(Router& router, Studio& studio) {
  router.Add("/api/folders/create", [&studio](const HttpRequest& request) {
    int list = 0;
    std::vector<int> slots;
    std::string raw_name;
    return ChangeRoute(studio, request, [&](RequestBody& b) { b.Read("list", list).Read("slots", slots).Read("name", raw_name); },
               [&](SessionState& state) {
                 Result<std::string> name = FolderName(raw_name);
                 if (!name) return ChangeOutcome::Refused(name.error().text());
                 // A name left empty is no error when creating a folder, unlike in the rename
                 // route below, which refuses it.
                 if (name->empty()) *name = kDefaultFolderName;
                 if (!InLayout(state.working, list)) return ChangeOutcome::Refused(model::kPageNotFound);
                 return ChangeOutcome::From(
                     model::CreateFolder(state.working, list, slots, *name, state.folderPerPage()));
               });
  });
  router.Add("/api/folders/rename", [&studio](const HttpRequest& request) {
    int list = 0, slot = 0;
    std::string raw_name;
    return ChangeRoute(studio, request, [&](RequestBody& b) { b.Read("list", list).Read("slot", slot).Read("name", raw_name); },
               [&](SessionState& state) {
                 Result<std::string> name = FolderName(raw_name);
                 if (!name) return ChangeOutcome::Refused(name.error().text());
                 if (name->empty()) return ChangeOutcome::Refused(kNameFolder);
                 // A page number out of range gets the sentence for a missing folder, as the page
                 // is only half of the folder's address here.
                 if (!InLayout(state.working, list)) return ChangeOutcome::Refused(kNoFolder);
                 return ChangeOutcome::From(model::RenameFolder(state.working, list, slot, *name));
               });
  });
}

}  // namespace

void registerStructureRoutes(Router& router, Studio& studio) {
  AddPageRoutes(router, studio);
  AddFolderRoutes(router, studio);
}

}  // namespace corvane::server
