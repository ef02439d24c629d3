// Noting, after each read of the phone, what changed on it by itself.
//
// The record of the layout Corvane last knew (store/known.h) is read and
// written outside the session lock; the drift found is stored in one short
// locked step. A phone holding exactly the layout Corvane last sent it
// has changed in no way Corvane did not make, even when the read-back of
// that write failed and the record still holds the layout before it.

#include <chrono>
#include <optional>

#include "base/text.h"
#include "model/compare.h"
#include "server/state_view.h"
#include "server/studio.h"
#include "store/known.h"
#include "store/sent.h"

namespace corvane::server {

void Studio::NoteRead(const device::Info& info, const model::Layout& layout) {
  const std::string root = store().Root();
  std::optional<store::Known> known = store::LastKnown(root, info.udid);
  std::optional<SessionState::Drift> drift;
  if (known && !model::SameLayout(known->layout, layout)) {
    std::optional<model::Layout> sent = store::LastSent(root, info.udid);
    if (!sent || !model::SameLayout(*sent, layout)) {
      std::map<std::string, std::string> names = WithState([](const SessionState& s) { return s.names; });
      TileNamer namer(names);
      std::vector<DriftRow> rows =
          DriftBetween(known->layout, layout, [&namer](const model::Value& widget) { return namer.widgetName(widget); });
      if (!rows.empty()) drift = SessionState::Drift{known->when, std::move(rows)};
    }
  }
  WithState([&drift](SessionState& s) { s.drift = std::move(drift); });
  (void)store::RecordRead(root, info.udid, layout, UTCText(std::chrono::system_clock::now()));
}

}  // namespace corvane::server
