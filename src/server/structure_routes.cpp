// `/api/pages/add`, `/api/pages/remove`, `/api/pages/move`,
// `/api/folders/create` and `/api/folders/rename`.
//
// Bodies are read leniently: a body that cannot be decoded leaves every
// field at its zero value, and the route goes on with those.

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "model/names.h"
#include "model/ops.h"
#include "server/edit.h"
#include "server/structure.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kDockCannotGo = "The dock cannot be deleted.";
constexpr const char* kNoFolder = "That folder could not be found. Please try again.";
constexpr const char* kNameFolder = "Please give the folder a name.";
constexpr const char* kDefaultFolderName = "New Folder";

json Body(const HttpRequest& request) { return DecodeBody(request).value_or(json::object()); }

std::vector<int> IntsOf(const json& body, std::string_view key) {
  std::vector<int> out;
  const json* list = Field(body, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const json& v : *list) {
    if (v.is_number_integer()) out.push_back(static_cast<int>(std::clamp<int64_t>(v.get<int64_t>(), -1, 1'000'000)));
  }
  return out;
}

bool InLayout(const model::Layout& layout, int list) {
  return list >= 0 && static_cast<size_t>(list) < layout.size();
}

std::string AppNameIn(const SessionState& state, const std::string& bundle) {
  auto it = state.names.find(bundle);
  return it != state.names.end() && !it->second.empty() ? it->second : model::AppName(bundle);
}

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

json removePageLocked(SessionState& state, int index, bool force) {
  model::Layout& layout = state.working;
  if (index == 0) return Refused(kDockCannotGo);
  if (!InLayout(layout, index)) return Refused(model::kPageNotFound);

  std::set<std::string> page_apps = model::AppSet(layout[index]);
  std::set<std::string> elsewhere;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (static_cast<int>(i) == index) continue;
    std::set<std::string> apps = model::AppSet(layout[i]);
    elsewhere.insert(apps.begin(), apps.end());
  }
  std::set<std::string> installed;
  for (const device::App& app : state.apps) installed.insert(app.bundle);

  std::vector<std::pair<std::string, std::string>> orphans;  // name, bundle
  int installed_here = 0;
  for (const std::string& bundle : page_apps) {
    if (!installed.contains(bundle)) continue;
    ++installed_here;
    if (!elsewhere.contains(bundle)) orphans.emplace_back(AppNameIn(state, bundle), bundle);
  }
  std::sort(orphans.begin(), orphans.end());
  json orphan_list = nullptr;
  for (const auto& [name, bundle] : orphans) orphan_list.push_back({{"bundle", bundle}, {"name", name}});

  if (force) {
    layout.erase(layout.begin() + index);
    return {{"ok", true}, {"orphans", orphan_list}};
  }
  int others = 0;
  if (const plist::Array* items = layout[index].array()) {
    for (const model::Value& item : *items) {
      others += item.is_dict() && !model::IsApp(item) && !model::IsFolder(item) ? 1 : 0;
    }
  }
  return {{"ok", false},
          {"needs_confirm", true},
          {"orphans", orphan_list},
          {"duplicates", installed_here - static_cast<int>(orphans.size())},
          {"widgets", others},
          {"error", DeleteSentence(index, orphans.size())}};
}

void registerStructureRoutes(Router& router, Studio& studio) {
  router.Add("/api/pages/add", [&studio](const HttpRequest&) {
    return writeJSON(staged(studio, [](SessionState& state) {
      state.working.emplace_back(plist::Array{});
      return json{{"ok", true}, {"index", state.working.size() - 1}};
    }));
  });
  router.Add("/api/pages/remove", [&studio](const HttpRequest& request) {
    json body = Body(request);
    int index = SmallIntField(body, "index");
    bool force = BoolField(body, "force");
    return writeJSON(
        staged(studio, [&](SessionState& state) { return removePageLocked(state, index, force); }));
  });
  router.Add("/api/pages/move", [&studio](const HttpRequest& request) {
    json body = Body(request);
    int from = SmallIntField(body, "from");
    int to = SmallIntField(body, "to");
    return writeJSON(staged(studio, [&](SessionState& state) {
      if (from == to) return json{{"ok", true}, {"unchanged", true}};
      Result<model::Layout> moved = model::MovePage(state.working, from, to);
      if (!moved) return Refused(moved.error().text());
      state.working = std::move(*moved);
      return json{{"ok", true}};
    }));
  });
  router.Add("/api/folders/create", [&studio](const HttpRequest& request) {
    json body = Body(request);
    int list = SmallIntField(body, "list");
    std::vector<int> slots = IntsOf(body, "slots");
    std::string name = TextField(body, "name");
    if (TrimSpace(name).empty()) name = kDefaultFolderName;
    return writeJSON(staged(studio, [&](SessionState& state) {
      if (!InLayout(state.working, list)) return Refused(model::kPageNotFound);
      Result<void> made = model::CreateFolder(state.working, list, slots, name, state.folderPerPage());
      return made ? json{{"ok", true}} : Refused(made.error().text());
    }));
  });
  router.Add("/api/folders/rename", [&studio](const HttpRequest& request) {
    json body = Body(request);
    int list = SmallIntField(body, "list");
    int slot = SmallIntField(body, "slot");
    std::string name = TextField(body, "name");
    if (TrimSpace(name).empty()) return writeJSON(Refused(kNameFolder));
    return writeJSON(staged(studio, [&](SessionState& state) {
      if (!InLayout(state.working, list)) return Refused(kNoFolder);
      Result<void> renamed = model::RenameFolder(state.working, list, slot, name);
      return renamed ? json{{"ok", true}} : Refused(renamed.error().text());
    }));
  });
}

}  // namespace corvane::server
