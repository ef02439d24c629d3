// The commit steps every hand edit goes through, and the history.
//
// Each step runs under one hold of the session lock from its check to its
// commit, and builds the state view it attaches under that same hold, so
// the view's `rev` is the one the answer reports.

#include "model/copy.h"
#include "server/edit.h"
#include "server/state_view.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kStale =
    "The layout changed while you were working, so it has been reloaded. Please try that again.";
constexpr const char* kNotLoaded = "Your layout has not been loaded yet. Please wait a moment and try again.";

void AttachLocked(json& answer, const SessionState& state, const Pinned& pinned) {
  if (pinned) answer["state"] = StateJSONLocked(state, *pinned);
}

json NotLoaded() { return {{"ok", false}, {"error", kNotLoaded}}; }

}  // namespace

json editState(Studio& studio, int64_t rev, const EditFn& op, const Pinned& pinned) {
  return studio.WithState([&](SessionState& state) {
    if (rev != state.rev) {
      json answer = {{"ok", false}, {"stale", true}, {"rev", state.rev}, {"error", kStale}};
      AttachLocked(answer, state, pinned);
      return answer;
    }
    if (state.working.empty()) return NotLoaded();
    model::Layout snapshot = model::DeepCopy(state.working);
    Result<model::Layout> edited = op(state.working, state);
    if (!edited) {
      // The operation may have changed the layout before it failed.
      state.working = std::move(snapshot);
      return json{{"ok", false}, {"error", edited.error().text()}, {"rev", state.rev}};
    }
    state.working = std::move(*edited);
    state.commitLocked(std::move(snapshot));
    json answer = {{"ok", true}, {"rev", state.rev}};
    AttachLocked(answer, state, pinned);
    return answer;
  });
}

json staged(Studio& studio, const StagedFn& fn, const Pinned& pinned) {
  return studio.WithState([&](SessionState& state) {
    if (state.working.empty()) return NotLoaded();
    model::Layout snapshot = model::DeepCopy(state.working);
    json answer = fn(state);
    if (!answer.is_object()) answer = json::object();
    bool ok = answer.value("ok", false) == true;
    bool unchanged = false;
    if (auto it = answer.find("unchanged"); it != answer.end()) {
      unchanged = it->is_boolean() && it->get<bool>();
      answer.erase(it);
    }
    if (!ok) {
      state.working = std::move(snapshot);
    } else if (!unchanged) {
      state.commitLocked(std::move(snapshot));
    }
    answer["rev"] = state.rev;
    AttachLocked(answer, state, pinned);
    return answer;
  });
}

namespace {

// Moves the newest entry of `from` into the working copy, keeping the
// current working copy on `to`.
json StepLocked(SessionState& state, std::deque<model::Layout>& from, std::deque<model::Layout>& to,
                const char* empty_message, const Pinned& pinned) {
  json answer;
  if (from.empty()) {
    answer = {{"ok", false}, {"error", empty_message}, {"rev", state.rev}};
  } else {
    to.push_back(model::DeepCopy(state.working));
    state.working = std::move(from.back());
    from.pop_back();
    ++state.rev;
    answer = {{"ok", true}, {"rev", state.rev}, {"undo", state.undo.size()}, {"redo", state.redo.size()}};
  }
  AttachLocked(answer, state, pinned);
  return answer;
}

}  // namespace

json undoOnce(Studio& studio, const Pinned& pinned) {
  return studio.WithState([&](SessionState& state) {
    return StepLocked(state, state.undo, state.redo, "There is nothing to undo.", pinned);
  });
}

json redoOnce(Studio& studio, const Pinned& pinned) {
  return studio.WithState([&](SessionState& state) {
    return StepLocked(state, state.redo, state.undo, "There is nothing to redo.", pinned);
  });
}

}  // namespace corvane::server
