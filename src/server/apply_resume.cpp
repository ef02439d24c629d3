/*
 * Settles what an apply does when the phone no longer holds the baseline: the phone's layout is
 * adopted only if it equals the stored record of the last one sent.
 */
#include "server/apply_resume.h"

#include <optional>
#include <utility>

#include "model/compare.h"
#include "model/copy.h"
#include "store/sent.h"

namespace corvane::server {

Resume AdoptLastSent(Studio& studio, const std::string& udid, const model::Layout& on_phone,
                     const model::Layout& working) {
  std::optional<model::Layout> sent = store::LastSent(studio.store().Root(), udid);
  // A missing record ends like a differing one, before the session is touched, so baseline and rev
  // stay as they were.
  if (!sent || !model::SameLayout(*sent, on_phone)) return Resume::kChangedElsewhere;
  studio.WithState([&on_phone](SessionState& s) {
    s.baseline = model::DeepCopy(on_phone);
    ++s.rev;
  });
  return model::SameLayout(working, on_phone) ? Resume::kAlreadyThere : Resume::kGoOn;
}

nlohmann::json AlreadyThere(Studio& studio) {
  return studio.WithState([](SessionState& s) {
    nlohmann::json result = {{"ok", true}, {"confidence", "visible"},
                             {"message", "Your iPhone already has this layout."}, {"rev", s.rev}};
    s.last_run = result;
    return result;
  });
}

}  // namespace corvane::server
