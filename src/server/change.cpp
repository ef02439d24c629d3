// The one commit path of the working layout, and the history steps.
//
// Every refusal that can tell the editor its view is out of date (an apply
// under way, a stale revision) carries the state view, built under the same
// hold of the lock as the check, so the view's `rev` is the one answered.

#include "base/json.h"
#include "model/copy.h"
#include "server/state_view.h"
#include "server/studio.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kStale =
    "The layout changed while you were working, so it has been reloaded. Please try that again.";

void AttachStateLocked(json& answer, const SessionState& state, const ViewExtras& extras) {
  answer["state"] = RawJSON(StateTextLocked(state, extras));
}

}  // namespace

std::optional<json> Studio::BlockedLocked(std::optional<int64_t> rev, const ViewExtras& extras) const {
  const SessionState& state = state_;
  json answer;
  if (const char* busy = state.BusySentenceLocked()) {
    answer = {{"ok", false}, {"busy", true}, {"rev", state.rev}, {"error", busy}};
  } else if (rev && *rev != state.rev) {
    answer = {{"ok", false}, {"stale", true}, {"rev", state.rev}, {"error", kStale}};
  } else {
    return std::nullopt;
  }
  AttachStateLocked(answer, state, extras);
  return answer;
}

json Studio::BusyAnswer(const std::string& sentence) {
  ViewExtras extras = Extras();
  std::lock_guard<std::mutex> lock(mu_);
  json answer = {{"ok", false}, {"busy", true}, {"rev", state_.rev}, {"error", sentence}};
  AttachStateLocked(answer, state_, extras);
  return answer;
}

json Studio::Change(std::optional<int64_t> rev, const ChangeFn& fn, NeedsLayout needs) {
  // The preferences file is read before the lock: the disk stays out of
  // the section every request waits on.
  ViewExtras extras = Extras();
  std::lock_guard<std::mutex> lock(mu_);
  SessionState& state = state_;
  if (std::optional<json> blocked = BlockedLocked(rev, extras)) return std::move(*blocked);
  if (needs == NeedsLayout::kYes && state.working.empty()) return {{"ok", false}, {"error", kNotLoaded}};

  model::Layout snapshot = model::DeepCopy(state.working);
  ChangeOutcome outcome = fn(state);
  json answer = outcome.keys.is_object() ? std::move(outcome.keys) : json::object();
  switch (outcome.kind) {
    case ChangeOutcome::Kind::kRefused:
      // The function may have changed the layout before it failed.
      state.working = std::move(snapshot);
      answer["ok"] = false;
      answer["rev"] = state.rev;
      return answer;
    case ChangeOutcome::Kind::kCommitted:
      state.commitLocked(std::move(snapshot));
      state.TagItemsLocked();
      break;
    case ChangeOutcome::Kind::kUnchanged:
      break;
  }
  answer["ok"] = true;
  answer["rev"] = state.rev;
  AttachStateLocked(answer, state, extras);
  return answer;
}

namespace {

// Moves the newest entry of `from` into the working copy, keeping the
// current working copy on `to`.
json StepLocked(SessionState& state, std::deque<model::Layout>& from, std::deque<model::Layout>& to,
                const char* empty_message) {
  if (from.empty()) return {{"ok", false}, {"error", empty_message}, {"rev", state.rev}};
  to.push_back(model::DeepCopy(state.working));
  state.working = std::move(from.back());
  from.pop_back();
  state.TagItemsLocked();
  state.drift.reset();
  ++state.rev;
  return {{"ok", true}, {"rev", state.rev}, {"undo", state.undo.size()}, {"redo", state.redo.size()}};
}

}  // namespace

json Studio::Undo(std::optional<int64_t> rev) { return HistoryStep(rev, Direction::kBack); }
json Studio::Redo(std::optional<int64_t> rev) { return HistoryStep(rev, Direction::kForward); }

json Studio::HistoryStep(std::optional<int64_t> rev, Direction direction) {
  ViewExtras extras = Extras();
  std::lock_guard<std::mutex> lock(mu_);
  if (std::optional<json> blocked = BlockedLocked(rev, extras)) return std::move(*blocked);
  json answer = direction == Direction::kBack
                    ? StepLocked(state_, state_.undo, state_.redo, "There is nothing to undo.")
                    : StepLocked(state_, state_.redo, state_.undo, "There is nothing to redo.");
  AttachStateLocked(answer, state_, extras);
  return answer;
}

bool Studio::Applying() const {
  return WithState([](const SessionState& s) { return s.applying; });
}

}  // namespace corvane::server
