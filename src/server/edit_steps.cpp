// The edit step every `/api/edit` operation runs through: Studio::Change
// with an operation from layout to layout.

#include "server/edit.h"

namespace corvane::server {

nlohmann::json editState(Studio& studio, int64_t rev, const EditFn& op) {
  return studio.Change(rev, [&](SessionState& state) {
    Result<model::Layout> edited = op(state.working, state);
    if (!edited) return ChangeOutcome::Refused(edited.error().text());
    state.working = std::move(*edited);
    return ChangeOutcome::Committed();
  });
}

}  // namespace corvane::server
