// Hand edits of the working layout: the `/api/edit` request, the addresses
// and capacity rules it is checked against, and the undo and redo routes.
// Every change commits through Studio::Change (revision check, undo step,
// state view attached), so nothing here holds the lock itself.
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
  int max_pages = 15;  // Home Screen pages the phone allows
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

// Studio::Change for an operation that either gives the new layout or
// fails with a sentence: on success one undo step and `rev` + 1.
nlohmann::json editState(Studio& studio, int64_t rev, const EditFn& op);

// `remove`: the app `from` names (a tile or folder member ID), the apps of
// `many` (tile IDs) or the app `app` (a bundle on a page) taken off every
// page and out of every folder, and remembered as removed on purpose.
// Anything but an app is refused; the answer's `removed` lists the bundles.
nlohmann::json RemoveApps(Studio& studio, const EditRequest& request);

// Runs the operation `request.op` names and answers as `/api/edit` does,
// with the state view whenever the answer is `ok`, stale or busy.
nlohmann::json RunEdit(Studio& studio, const EditRequest& request);

// The longest folder or layout name, in characters, and the refusal of a
// longer one.
inline constexpr size_t kMaxNameCharacters = 200;
inline constexpr const char* kNameTooLong = "A name can be at most 200 characters long.";

// A folder name as every route takes it: trimmed of white space at both
// ends (and so possibly empty); refused when it holds a control character
// or is longer than kMaxNameCharacters.
Result<std::string> FolderName(std::string_view raw);

// The `rev` of a body that carries nothing else the route needs: absent
// or null when the client sent none; refused when the body cannot be
// understood.
Result<std::optional<int64_t>> OptionalRev(const HttpRequest& request);

// `/api/edit`, `/api/undo` and `/api/redo`.
void registerEditRoutes(Router& router, Studio& studio);

}  // namespace corvane::server
