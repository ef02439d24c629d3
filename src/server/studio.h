// The one editing session of the process.
//
// Studio holds the phone's layout as last read (the baseline), the layout
// being edited (the working copy), the device description, metrics,
// installed apps, the revision counter and the undo and redo history; the
// session token the editor page must present; and the progress of the
// background load.
//
// Locking: `mu` guards every field of SessionState and is held for the whole
// of any read or change of it; `lmu` guards the load progress. The two are
// never held together, and nobody talks to the phone while holding `mu`:
// copy what is needed, unlock, do the slow work, lock again and store.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "catalog/catalog.h"
#include "device/info.h"
#include "device/usbmux.h"
#include "model/items.h"
#include "server/drift.h"
#include "server/files.h"
#include "store/store.h"
#include "update/update.h"

namespace corvane::server {

class StateViewCache;
struct ViewExtras;

using device::Metrics;
using device::DefaultMetrics;

// The answer to any change, and to a second apply, while an apply is
// writing to the phone.
inline constexpr const char* kBusySentence = "Corvane is writing to your iPhone. Try again in a moment.";
// The same while the phone's layout and installed apps are being read.
inline constexpr const char* kReadingSentence = "Corvane is reading your iPhone. Try again in a moment.";
// An edit or an apply asked for before the first layout arrived.
inline constexpr const char* kNotLoaded = "Your layout has not been loaded yet. Please wait a moment and try again.";

// Undo keeps at most this many earlier working copies.
inline constexpr size_t kMaxUndo = 60;

// The load progress as the page reads it.
struct LoadProgress {
  std::string phase;  // "idle", "loading", "ready" or "error"
  std::string step;
  std::string error;
};

using ProgressFn = std::function<void(const std::string&)>;
// Fills the session (under its lock, in short steps) and reports progress;
// returns an error, leaving the session as it was, when no layout could be
// obtained.
using Loader = std::function<Result<void>(const ProgressFn&)>;

// The layout state of the session. Every field is guarded by Studio's `mu`;
// the methods expect the caller to hold it.
struct SessionState {
  // An apply is writing to the phone: every change of the working layout
  // or the baseline, and a second apply, is refused until it ends, so
  // nothing is answered `ok` and then replaced by the read-back.
  bool applying = false;
  // The phone's layout and installed apps are being read (a load or a
  // refresh, until both are stored): refused like an apply, since the read
  // would replace whatever was answered `ok` meanwhile.
  bool reading = false;
  device::Entry entry;  // the phone the layout was read from
  device::Info info;
  model::Layout baseline;
  model::Layout working;
  Metrics metrics = DefaultMetrics();
  std::vector<device::App> apps;
  std::map<std::string, std::string> names;  // bundle -> app name
  // The phone's last listing of its apps failed: `apps` is stale or empty,
  // so an app missing from it may still be installed.
  bool apps_unknown = false;
  bool offline = false;
  std::optional<nlohmann::json> last_run;  // the outcome of the last apply
  // The layout a put-back staged (put_back.h): an apply that writes
  // exactly it is judged against what the phone had before. Until the
  // next apply.
  std::optional<model::Layout> put_back;
  // What changed on the phone by itself since Corvane last knew its
  // layout (drift.h), found by the last read; information only, gone at
  // the next change of the working layout.
  struct Drift {
    std::string since;  // UTC, when Corvane last knew the layout
    std::vector<DriftRow> rows;
  };
  std::optional<Drift> drift;
  int64_t rev = 0;
  std::deque<model::Layout> undo;  // oldest first
  std::deque<model::Layout> redo;  // most recently undone last
  uint64_t last_tag = 0;  // the newest item tag given (TagItemsLocked)
  // Apps the user took off the Home Screen on purpose (the `remove` edit),
  // by bundle. It stays outside the history: an app counts as removed only
  // while no page of the working layout holds it (RemovedLocked), so undo
  // puts it back and redo takes it off again; a commit that places it
  // again forgets it.
  std::set<std::string> removed;
  // What the state view keeps between builds (state_view.h); made by the
  // first build.
  mutable std::shared_ptr<StateViewCache> view_cache;

  // The apps of `removed` that no page of the working layout holds, sorted.
  std::vector<std::string> RemovedLocked() const;
  // Pushes a snapshot on the undo stack, dropping the oldest beyond kMaxUndo.
  void pushUndoLocked(model::Layout snapshot);
  // The commit of every change that is not an undo or redo: `snapshot` (the
  // working copy before the change; nothing when it is empty) goes on the
  // undo stack, redo empties, the revision advances.
  void commitLocked(model::Layout snapshot);
  // Gives every folder and widget of the working layout that has no tag
  // (or shares one with an item before it) a new one, so the editor can
  // follow it by identity while positions change. Called after every
  // change of the working layout.
  void TagItemsLocked();
  // The sentence that refuses any change now (an apply or a read under
  // way), or null.
  const char* BusySentenceLocked() const;
  // Icon cells on one Home Screen page.
  int cellsPerPage() const;
  // Apps on one folder page.
  int folderPerPage() const;
};

// What a change function tells Studio::Change.
struct ChangeOutcome {
  enum class Kind {
    kCommitted,  // the working layout changed: one undo step, `rev` + 1
    kUnchanged,  // nothing changed: no undo step, `rev` stays
    kRefused,    // the change did not happen: the working layout is put back
  };
  Kind kind = Kind::kCommitted;
  nlohmann::json keys = nlohmann::json::object();  // the route's own answer keys

  static ChangeOutcome Committed(nlohmann::json keys = nlohmann::json::object()) {
    return {Kind::kCommitted, std::move(keys)};
  }
  static ChangeOutcome Unchanged() { return {Kind::kUnchanged, nlohmann::json::object()}; }
  // `sentence` goes in `error`; `keys` may add to the refusal.
  static ChangeOutcome Refused(std::string_view sentence, nlohmann::json keys = nlohmann::json::object()) {
    keys["error"] = sentence;
    return {Kind::kRefused, std::move(keys)};
  }
  static ChangeOutcome From(const Result<void>& done) {
    return done ? Committed() : Refused(done.error().text());
  }
};
// Runs under `mu`; may change `state.working` in place or replace it.
using ChangeFn = std::function<ChangeOutcome(SessionState& state)>;

// Whether a change needs a loaded layout to act on.
enum class NeedsLayout { kYes, kNo };

class Studio {
 public:
  // A new session with a fresh token from the secure random source; fails
  // only when that source does. `store` is the data folder (preferences,
  // backups, saved layouts); without one the session keeps nothing on disk.
  static Result<std::unique_ptr<Studio>> New(std::shared_ptr<store::Store> store = nullptr);
  ~Studio();
  Studio(const Studio&) = delete;
  Studio& operator=(const Studio&) = delete;

  // The token the editor page must present; set once, read without a lock.
  const std::string& session() const { return session_; }

  // Starts a background run of `loader` (stored for later runs), or of the
  // stored loader when none is given. Does nothing while a run is under way
  // or when there is no loader at all.
  void Begin(Loader loader = nullptr);
  // Marks the session ready (used when the load ran in the foreground).
  void Ready();
  LoadProgress Progress() const;
  // Blocks until a run started by Begin has finished.
  void WaitForLoad();

  // The offline load from a layout file. On failure the session is
  // unchanged; on success `progress` hears one line.
  Result<void> LoadFixture(const std::string& path, const ProgressFn& progress);

  // The load from the phone (phone_load.cpp): chooses the phone (`udid`
  // may be empty), reads its identity, layout, metrics, wallpaper and
  // installed apps, and with `fetch_icons` the icons the cache lacks.
  // Nothing is stored until the layout itself has been read; the phone is
  // never talked to under `mu`. Fails with ErrorKind::kBusy, reading
  // nothing, while an apply or another read runs; until the installed apps
  // are stored, every change is refused as busy.
  Result<void> LoadDevice(const std::string& udid, bool fetch_icons, const ProgressFn& progress);
  // `/api/refresh`: reads the phone the session was loaded from again
  // (nothing when offline) and answers the state view with `ok`; refused
  // with `busy` and the state view while an apply or another read runs.
  nlohmann::json Refresh();

  // Writes the working layout to the phone (apply.cpp): checks it, saves a
  // backup of the phone's layout, sends it, reads it back and judges the
  // result, which is kept as the last apply. See apply.cpp for the steps.
  // `rev`, when given, must be the session's: the editor sends the revision
  // its review was drawn from, so what is written is what was reviewed.
  struct ApplyRequest {
    bool allow_unplaced = false;
    bool dry_run = false;
    std::optional<int64_t> rev;
  };
  nlohmann::json Apply(const ApplyRequest& request);
  // How long an apply waits for the phone; tests shorten these.
  struct ApplyTiming {
    std::chrono::milliseconds reply_wait{5000};     // for the reply to the write
    int settle_reads = 3;                           // extra read-backs while the phone imports
    std::chrono::milliseconds settle_interval{800};  // between them
    // Before the read that confirms a read-back matching what was sent:
    // a phone may show the layout sent and then move apps on its own.
    std::chrono::milliseconds confirm_pause{1500};
  };
  void SetApplyTiming(const ApplyTiming& timing);
  ApplyTiming GetApplyTiming() const;

  // The state view the editor draws from (see state_view.h), as JSON text
  // and as a tree.
  std::string StateText() const;
  nlohmann::json StateJSON() const;
  // What the view shows beside the session: the pinned list (read from the
  // preferences) and the image versions. Taken before the lock: the disk
  // stays out of the section every request waits on.
  ViewExtras Extras() const;

  // The one way the working layout changes at a user's request
  // (change.cpp). Under one hold of `mu`: refused with `busy` while an
  // apply is writing or a read of the phone is under way; refused as `stale` (with the current `rev`) when
  // `rev` is given and is not the session's; refused without `rev` when
  // nothing is loaded (unless `needs` says the change does not need a
  // layout); then `fn` runs on the working layout, and its outcome is
  // committed (snapshot on the undo stack, redo emptied, `rev` + 1, new
  // folders and widgets tagged), left
  // as it is, or rolled back to the snapshot. The answer holds `fn`'s keys,
  // `ok`, `rev`, and the state view whenever it is `ok`, stale or busy.
  nlohmann::json Change(std::optional<int64_t> rev, const ChangeFn& fn, NeedsLayout needs = NeedsLayout::kYes);
  // One step back or forward through the history, with the same refusals
  // for an apply under way and a stale `rev`; the answer always carries the
  // state view, and on success the depths `undo` and `redo`.
  nlohmann::json Undo(std::optional<int64_t> rev);
  nlohmann::json Redo(std::optional<int64_t> rev);

  // The data folder. A session made without one has a folder that is
  // always empty and can never be written.
  store::Store& store() const { return *store_; }
  // Every known icon in one answer ("/icons"), made again only when an
  // icon's version changed; a load prepares it before it reports ready.
  IconSetCache& icon_set() const { return icon_set_; }
  // The App Store category catalog, kept in catalog.json in the data
  // folder (in memory only for a session without one). It has its own
  // lock; callers may hold `mu` around Cached, never around Lookup.
  catalog::Catalog& catalog() const { return *catalog_; }
  // The update check, with its own lock and cache.
  update::Checker& updates() const { return *updates_; }

  // Saved layouts and backups (saved_ops.cpp). Each answers the reply
  // record of its route: `ok` true with the route's keys, or `ok` false
  // and `error`, a sentence for the user. Files are read and written
  // outside `mu`; opening or restoring makes the file's layout the working
  // copy (one undo step, a new revision) and leaves the baseline alone.
  // Without a data folder every save fails and nothing is found.
  //
  // Writes the working copy under `name` (trimmed; the phone's name, then
  // "Layout", when blank): `ok`, `name`, `path`, `message`.
  nlohmann::json SaveLayout(const std::string& name);
  // Opens a file of the saved folder: `ok`, `message`, and `warning` when
  // its apps differ from those of the layout read from the phone. `rev`
  // as for Change.
  nlohmann::json OpenSaved(const std::string& path, std::optional<int64_t> rev = std::nullopt);
  // Opens the backup with the bare file name `file`: `ok`, `staged`,
  // `message`.
  nlohmann::json Restore(const std::string& file, std::optional<int64_t> rev = std::nullopt);

  // Putting the phone back (put_back.cpp). PutBack stages the last
  // apply's pre-apply backup when that apply changed the phone
  // (OffersPutBack), StagePutBack the backup at `backup_path` (a path or
  // a bare name in the backups folder); either as one change with `rev`
  // as for Change, answering `ok`, `staged` and `message`, or a refusal.
  nlohmann::json PutBack(std::optional<int64_t> rev = std::nullopt);
  nlohmann::json StagePutBack(const std::string& backup_path, std::optional<int64_t> rev = std::nullopt);

  // Whether an apply is writing to the phone now.
  bool Applying() const;

  // Runs `fn` with the layout state under `mu` and returns what it returns.
  template <class F>
  auto WithState(F&& fn) {
    std::lock_guard<std::mutex> lock(mu_);
    return fn(state_);
  }
  template <class F>
  auto WithState(F&& fn) const {
    std::lock_guard<std::mutex> lock(mu_);
    return fn(static_cast<const SessionState&>(state_));
  }

 private:
  Studio(std::string session, std::shared_ptr<store::Store> store, std::unique_ptr<catalog::Catalog> catalog,
         std::unique_ptr<update::Checker> updates)
      : session_(std::move(session)),
        store_(std::move(store)),
        catalog_(std::move(catalog)),
        updates_(std::move(updates)) {}
  void RunLoader(Loader loader);
  // The refusal for a change that must not run now (an apply under way,
  // a stale `rev`) with the state view, or nullopt. Needs `mu`.
  std::optional<nlohmann::json> BlockedLocked(std::optional<int64_t> rev, const ViewExtras& extras) const;
  // The busy refusal with `sentence` and the state view.
  nlohmann::json BusyAnswer(const std::string& sentence);
  // After a read of the phone (phone_drift.cpp): finds what changed on it
  // since the layout Corvane last knew, keeps it as the session's drift,
  // and records `layout` as the one known now. Takes `mu` itself.
  void NoteRead(const device::Info& info, const model::Layout& layout);
  // The end of an apply that reached the phone (apply.cpp).
  nlohmann::json StoreApplied(nlohmann::json result, model::Layout sent, model::Layout back);
  enum class Direction { kBack, kForward };
  nlohmann::json HistoryStep(std::optional<int64_t> rev, Direction direction);
  // Replaces both layouts with one just read (a load or a refresh):
  // `rev` advances so views drawn before it are refused as stale. Fails
  // while an apply is writing.
  Result<void> StoreReadLayout(model::Layout layout, const device::Entry* entry, const device::Info& info,
                               Metrics metrics, bool offline);

  // Set once at construction.
  const std::string session_;
  const std::shared_ptr<store::Store> store_;
  const std::unique_ptr<catalog::Catalog> catalog_;
  const std::unique_ptr<update::Checker> updates_;

  // Locks itself.
  mutable IconSetCache icon_set_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  SessionState state_;
  ApplyTiming apply_timing_;

  mutable std::mutex lmu_;
  // Guarded by lmu_.
  LoadProgress prog_{"idle", "", ""};
  Loader loader_;
  bool loading_ = false;
  std::thread loader_thread_;
};

}  // namespace corvane::server
