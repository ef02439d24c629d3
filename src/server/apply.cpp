// Writing the working layout to the phone.
//
// The order protects the user's Home Screen: check the layout, save the
// phone's layout as a backup, make sure the phone still holds the layout
// Corvane read (someone may have rearranged it since; overwriting that
// would lose a layout no backup holds), write, then read back on a fresh
// connection and judge how closely the phone followed. The session lock is
// held only to take the layouts at the start and to store the result.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "device/springboard.h"
#include "model/compare.h"
#include "model/copy.h"
#include "server/apply_resume.h"
#include "server/apply_rules.h"
#include "server/changes.h"
#include "server/edit.h"
#include "server/friendly.h"
#include "server/removed_apps.h"
#include "server/put_back.h"
#include "server/settle.h"
#include "server/state_view.h"
#include "server/studio.h"
#include "store/known.h"
#include "store/sent.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;

constexpr const char* kPreview = "This was only a preview. Connect an iPhone to apply your changes for real.";
constexpr const char* kTestMode = "Corvane is running in offline test mode, so nothing was sent to an iPhone.";
constexpr const char* kRejected =
    "Your iPhone did not accept this layout. Unlock your iPhone, and then press Apply to iPhone again.";
constexpr const char* kChangedOnPhone =
    "Your iPhone's Home Screen changed since Corvane read it, so nothing was written. Press Refresh from iPhone "
    "to load the layout as it is now, and then make your changes again.";
constexpr size_t kUnplacedShown = 40;

// What the apply needs from the session, copied under the lock.
struct Taken {
  model::Layout working;
  model::Layout baseline;
  std::vector<device::App> apps;
  bool apps_unknown = false;
  NameTable names;
  device::Entry entry;
  device::Info info;
  bool offline = false;
  Studio::ApplyTiming timing;
  int64_t rev = 0;
  std::vector<PageChange> changes;  // the state view's records, for the preview
  int max_pages = 15;
  std::vector<std::string> removed;  // removed on purpose, on no page of `working`
  bool put_back = false;  // the working layout is what a put-back staged
};

json Warnings(std::vector<std::string> lines) {
  std::erase(lines, std::string());
  return lines.empty() ? json(nullptr) : json(lines);
}

std::vector<std::string> Conscripted(const model::Layout& before, const model::Layout& sent,
                                     const model::Layout& after) {
  std::set<std::string> known = model::AppSet(before);
  std::set<std::string> also = model::AppSet(sent);
  known.insert(also.begin(), also.end());
  std::vector<std::string> out;
  for (const std::string& bundle : model::AppSet(after)) {
    if (!known.contains(bundle)) out.push_back(bundle);
  }
  return out;
}

std::string NoReplyText(std::chrono::milliseconds wait) {
  std::string text = "no reply within ";
  text.append(std::to_string(wait.count())).append(" ms (normal ack)");
  return text;
}

// The phone's reply to the write, judged. No reply in time is how many
// phones acknowledge a layout.
device::ReplyJudgement Judge(const std::optional<plist::Value>& reply, std::chrono::milliseconds wait) {
  if (!reply) return {true, NoReplyText(wait)};
  if (const plist::Dict* dict = reply->dict()) return device::DescribeReply(dict);
  plist::Dict raw;
  raw.emplace("_raw", *reply);
  return device::DescribeReply(&raw);
}

// Reads the layout back on a new connection, so that a reply arriving late
// on the old one cannot be taken for the layout, until the phone has
// settled (settle.h).
Result<Settled> ReadBack(const Taken& t, const model::Layout& sent, bool settle) {
  device::Springboard springboard = TRY(device::OpenSpringboard(t.entry));
  SettleTiming timing{t.timing.settle_reads + 1, t.timing.settle_interval, t.timing.confirm_pause};
  Result<Settled> settled = SettleReadBack([&springboard] { return springboard.IconState(); }, sent, settle, timing,
                                           [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  (void)springboard.Close();
  return settled;
}

// The phone's pages that the layout deletes, as the review names them.
std::vector<int> DeletedPages(const std::vector<PageChange>& changes) {
  std::vector<int> pages;
  for (const PageChange& change : changes) {
    if (!change.list && change.was) pages.push_back(*change.was);
  }
  return pages;
}

}  // namespace

void Studio::SetApplyTiming(const ApplyTiming& timing) {
  std::lock_guard<std::mutex> lock(mu_);
  apply_timing_ = timing;
}

Studio::ApplyTiming Studio::GetApplyTiming() const {
  std::lock_guard<std::mutex> lock(mu_);
  return apply_timing_;
}

namespace {

// Clears the session's apply flag when an apply ends early; the normal
// end clears it itself, in the same locked step that stores the result.
class ApplyingFlag {
 public:
  explicit ApplyingFlag(std::function<void()> clear) : clear_(std::move(clear)) {}
  ~ApplyingFlag() {
    if (clear_) clear_();
  }
  void Disarm() { clear_ = nullptr; }

 private:
  std::function<void()> clear_;
};

// What a broken reply to the write means, once the read-back says what
// the phone holds: if it changed, the write went through.
device::ReplyJudgement JudgeBroken(const Error& error, const model::Layout& baseline, const model::Layout& back) {
  return {!model::SameLayout(back, baseline), "the connection broke before the iPhone answered: " + error.chain_text()};
}

}  // namespace

json Studio::Apply(const ApplyRequest& request) {
  ViewExtras extras = Extras();
  std::optional<Taken> taken;
  json early;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (std::optional<json> blocked = BlockedLocked(request.rev, extras)) return std::move(*blocked);
    const SessionState& s = state_;
    taken = Taken{model::DeepCopy(s.working), model::DeepCopy(s.baseline), s.apps, s.apps_unknown, s.names,
                  s.entry, s.info, s.offline, apply_timing_, s.rev, ChangesLocked(s, extras.pinned),
                  CapacityOf(s).max_pages, s.RemovedLocked(),
                  s.put_back && model::SameLayout(*s.put_back, s.working)};
    if (!s.working.empty() && !request.dry_run && !s.offline) state_.applying = true;
  }
  Taken& t = *taken;
  // Only the call that set the flag may clear it: a dry run beside a real
  // apply must leave the real one's flag alone.
  const bool writes = !t.working.empty() && !request.dry_run && !t.offline;
  ApplyingFlag flag(writes ? std::function<void()>([this] { WithState([](SessionState& s) { s.applying = false; }); })
                           : std::function<void()>());
  if (t.working.empty()) return {{"ok", false}, {"error", kNotLoaded}};
  const std::set<std::string> removed(t.removed.begin(), t.removed.end());
  Result<model::Layout> sent = validated(t.working, t.baseline, request.allow_unplaced, t.apps, t.names, removed);
  if (!sent) {
    json refusal = {{"ok", false}, {"error", sent.error().text()}, {"rev", t.rev}};
    if (!t.removed.empty()) refusal["removed"] = NamedApps(t.removed, t.names);
    // Marked by what was refused rather than by its words, so the editor
    // can offer to let iOS place these apps without reading the sentence.
    if (!request.allow_unplaced && validated(t.working, t.baseline, true, t.apps, t.names, removed)) {
      refusal["leaves_unplaced"] = true;
    }
    return refusal;
  }
  // Apps removed on purpose are not the phone's to place: the review
  // names them apart, and asks nothing about them.
  std::vector<std::string> unplaced = WithoutRemoved(UnplacedApps(*sent, t.baseline, t.apps, t.apps_unknown), t.removed);
  std::string warning = UnplacedWarning(unplaced.size());
  std::string unknown = AppsUnknownWarning(t.apps_unknown);
  std::string too_many = PageLimitWarning(t.working, t.max_pages);

  if (request.dry_run || t.offline) {
    if (unplaced.size() > kUnplacedShown) unplaced.resize(kUnplacedShown);
    return {{"ok", true},
            {"dry_run", true},
            {"rev", t.rev},
            {"confidence", "simulated"},
            {"message", kPreview},
            {"pages", ChangedLists(t.changes)},
            {"removed_pages", DeletedPages(t.changes)},
            {"unplaced", unplaced},
            {"conscription", unplaced},
            {"removed", NamedApps(t.removed, t.names)},
            {"backup_dir", store().BackupsFolder()},
            {"warnings", Warnings({t.offline ? kTestMode : "", unknown, warning, too_many})}};
  }

  json result = {{"rev", t.rev}, {"when", UTCText(std::chrono::system_clock::now())}};
  auto failed = [&result](const std::string& sentence) {
    result["ok"] = false;
    result["error"] = sentence;
    return result;
  };
  // The phone must still hold the layout Corvane read before anything is
  // saved or written: a refused apply leaves no backup behind.
  Result<device::Springboard> springboard = device::OpenSpringboard(t.entry);
  if (!springboard) return failed(Friendly(springboard.error()));
  Result<model::Layout> current = springboard->IconState();
  if (!current) return failed(Friendly(current.error()));
  if (!model::SameLayout(*current, t.baseline)) {
    // The phone may hold the layout of a write whose read-back failed.
    Resume resume = AdoptLastSent(*this, t.entry.udid, *current, t.working);
    if (resume == Resume::kChangedElsewhere) return failed(kChangedOnPhone);
    if (resume == Resume::kAlreadyThere) return AlreadyThere(*this);
    t.baseline = std::move(*current);
    sent = validated(t.working, t.baseline, request.allow_unplaced, t.apps, t.names, removed);
    if (!sent) return failed(sent.error().text());
  }

  // Nothing is written without a backup of what the phone holds.
  Result<std::string> backup = store().SaveBackup(t.baseline, "pre-apply", t.info.name);
  if (!backup) return failed(backup.error().text());
  result["backup"] = *backup;
  // Without it, a read-back that fails after this write would make the
  // next apply take the phone's new layout for someone else's.
  (void)store::RecordSent(store().Root(), t.entry.udid, *sent);

  plist::Dict write;
  write.emplace("command", plist::Value("setIconState"));
  write.emplace("iconState", plist::Value(plist::Array(*sent)));
  Result<std::optional<plist::Value>> reply = springboard->callWithin(write, t.timing.reply_wait);
  (void)springboard->Close();
  // Whatever the reply, the phone may now hold the new layout: only a
  // read-back on a fresh connection can say.
  std::optional<device::ReplyJudgement> judged;
  if (reply) judged = Judge(*reply, t.timing.reply_wait);
  Result<Settled> settled = ReadBack(t, *sent, !judged || judged->accepted);
  if (!settled) {
    return failed("Corvane sent the layout to your iPhone but could not read it back to check it. " +
                  Friendly(settled.error()) + " Press Refresh from iPhone to see the layout as it is now.");
  }
  model::Layout* back = &settled->back;
  result["reads"] = settled->reads;
  if (std::string note = SettlingSentence(*settled, t.names); !note.empty()) result["settling"] = note;
  if (settled->matched_then_moved) result["moved_back"] = settled->moved_apps;
  if (!reply) judged = JudgeBroken(reply.error(), t.baseline, *back);
  result["reply_ok"] = judged->accepted;
  result["rejected"] = !judged->accepted;
  result["reply"] = judged->text;
  result.update(verify(t.baseline, *sent, *back));
  result["ok"] = judged->accepted;
  if (!judged->accepted) {
    result["confidence"] = "rejected";
    result["error"] = reply ? kRejected : Friendly(reply.error());
  }
  result["phone_changed"] = !model::SameLayout(*back, t.baseline);
  if (t.put_back) {
    result["put_back"] = true;
    std::string message = PutBackMessage(result.value("confidence", ""), *sent, *back);
    if (!message.empty()) result["message"] = message;
  }
  (void)store::RecordApply(store().Root(), t.entry.udid, *back, result.value("when", ""), *backup);
  result["warnings"] = Warnings({unknown, warning, too_many});
  std::vector<std::string> conscripted = Conscripted(t.baseline, *sent, *back);
  result["conscripted"] = conscripted.empty() ? json(nullptr) : json(conscripted);
  result["removed"] = NamedApps(t.removed, t.names);
  std::vector<std::string> put_back = PutBackApps(t.removed, *back);
  if (!put_back.empty()) {
    result["put_back"] = NamedApps(put_back, t.names);
    result["put_back_message"] = PutBackSentence(put_back, t.names);
  }
  flag.Disarm();  // StoreApplied clears the flag in its own locked step
  return StoreApplied(std::move(result), std::move(*sent), std::move(*back));
}

// The end of an apply that reached the phone, in one locked step: the
// read-back becomes the baseline and `rev` advances. When the phone took
// the layout the working copy becomes the read-back and the layout sent
// goes on the undo stack; when it did not, the working copy stays the
// layout sent, still pending, so pressing Apply again writes it again.
json Studio::StoreApplied(json result, model::Layout sent, model::Layout back) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string confidence = result.value("confidence", "");
  const bool followed = confidence == "visible" || confidence == "partial";
  if (followed) {
    state_.pushUndoLocked(std::move(sent));
    state_.redo.clear();
    state_.working = model::DeepCopy(back);
  } else {
    state_.working = std::move(sent);
  }
  state_.TagItemsLocked();
  state_.put_back.reset();
  state_.drift.reset();
  state_.baseline = std::move(back);
  ++state_.rev;
  result["rev"] = state_.rev;
  state_.last_run = result;
  state_.applying = false;
  return result;
}

}  // namespace corvane::server
