// Hand edits of the working layout: the `/api/edit` request, the addresses
// and capacity rules it is checked against, the shared commit steps with
// their revision and undo bookkeeping, and the undo and redo routes.
//
// Every step that reads or changes the working layout, `rev` or the two
// history stacks holds the session lock from its check to its commit, and
// nothing here touches the disk or the phone while holding it: callers read
// the pinned list from the preferences first and pass it in, so the state
// view attached to an answer is built under the same lock hold as the edit
// and its `rev` is the one the answer reports.
//
// Answers are JSON objects in the reply convention: `ok`, and `error` (a
// sentence for the user) when it is false. A failed edit leaves no trace:
// the working layout, `rev` and both stacks are exactly as before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "model/items.h"
#include "server/http_types.h"
#include "server/studio.h"

namespace corvane::server {

// The body of `/api/edit`; every field starts at its default.
struct EditRequest {
  std::string op;
  int64_t rev = -1;
  std::string from;
  std::string to;
  int list = 0;
  int at = -1;
  std::string app;
  std::string into;
  std::string name;
  int slot = 0;
  std::string size;
  std::string id;
  std::vector<std::string> order;
  std::vector<std::string> many;
  std::vector<std::string> apps;
  int index = 0;
  int to2 = 0;
  bool force = false;
  std::string mode;
  std::vector<int> lists;
  bool unfold = false;
  std::vector<std::string> bands;
};

// Keys match without regard to case, unknown keys are ignored and null
// keeps the default. Fails with the "could not be understood" sentence when
// the body is not a JSON object or a known key holds a value of another
// type (or a number out of range), since guessing would act on the wrong
// item.
Result<EditRequest> DecodeEditRequest(const HttpRequest& request);

// A list number and a position in it.
struct Addr {
  int list = 0;
  int slot = 0;
  bool operator==(const Addr&) const = default;
};

// A folder member: the folder's address and the member's flat index.
struct MemberAddr {
  int list = 0;
  int slot = 0;
  int index = 0;
  bool operator==(const MemberAddr&) const = default;
};

// A tile ID ("t2.5", "w1.0", "x3.7"; a member ID resolves to its folder).
// Only parses; whether anything is there is the caller's check.
Result<Addr> tileAddr(std::string_view id);
// A member ID ("t2.5.0.3") resolved against `layout`: the folder must
// exist there and the member must lie on the named member page.
Result<MemberAddr> memberIndex(const model::Layout& layout, std::string_view id);
// Where a moved or placed item lands: `to` when given, else `list`/`at`.
Result<Addr> landing(const EditRequest& request);

// The device figures the capacity rules read, taken from the session.
struct Capacity {
  int columns = 4;
  int cells_per_page = 24;
  int dock_max = 4;
  int folder_per_page = 9;
};
Capacity CapacityOf(const SessionState& state);

// Page cells `item` takes: a small widget 4, medium columns x 2, large
// columns x 4, anything else 1.
int cellsOf(const model::Value& item, const Capacity& capacity);
// Free places of the dock, or free cells of a page; 0 for a list outside
// the layout. May be negative.
int freeCells(const model::Layout& layout, int list, const Capacity& capacity);
// Whether `item`, now on `from_list`, fits on `to_list`: always within one
// list; otherwise the full-dock or full-page sentence.
Result<void> roomFor(const model::Layout& layout, const model::Value& item, int from_list, int to_list,
                     const Capacity& capacity);
// The full-dock or full-page sentence for `list`.
Error FullListError(int list);

// An operation of the edit step: it may change `working` in place and
// returns the resulting layout. `state` is the session (read only) for the
// metrics; its `working` is the same object as `working`.
using EditFn = std::function<Result<model::Layout>(model::Layout& working, const SessionState& state)>;
// The state view is attached to an answer only when the caller passes the
// pinned list it read from the preferences.
using Pinned = std::optional<std::vector<std::string>>;

// The revision-checked edit step. A `rev` other than the session's answers
// `stale` true with the current `rev` (and the state view when `pinned` is
// given); nothing loaded answers without `rev`. On success the change
// commits: one undo entry (at most kMaxUndo kept), redo emptied, `rev` + 1.
nlohmann::json editState(Studio& studio, int64_t rev, const EditFn& op, const Pinned& pinned = std::nullopt);

// The step for routes that send no revision. `fn` changes the working
// layout directly and answers; an answer without `ok` true is rolled
// back, and `unchanged` true (removed from the answer) skips the commit.
// `rev` is always set to the session's; the state view is attached when
// `pinned` is given.
using StagedFn = std::function<nlohmann::json(SessionState& state)>;
nlohmann::json staged(Studio& studio, const StagedFn& fn, const Pinned& pinned = std::nullopt);

// One step back or forward through the history: `ok`, `rev`, and on
// success the depths `undo` and `redo`. No revision check.
nlohmann::json undoOnce(Studio& studio, const Pinned& pinned = std::nullopt);
nlohmann::json redoOnce(Studio& studio, const Pinned& pinned = std::nullopt);

// Runs the operation `request.op` names and answers as `/api/edit` does,
// with the state view whenever the answer is `ok` or `stale`.
nlohmann::json RunEdit(Studio& studio, const EditRequest& request, const Pinned& pinned);

// `/api/edit`, `/api/undo` and `/api/redo`.
void registerEditRoutes(Router& router, Studio& studio);

}  // namespace corvane::server
