// `/api/edit`: which primitive runs for each operation, with which
// arguments, after which checks; and the routes of this file's header.
//
// Addresses are parsed before the edit step, so a request naming nothing
// parseable is refused without a revision check; capacity is checked
// inside it, against the layout the revision names.

#include <map>
#include <set>
#include <utility>

#include "base/text.h"
#include "model/ops.h"
#include "server/body.h"
#include "server/edit.h"
#include "server/handler.h"
#include "server/organise.h"
#include "server/structure.h"

namespace corvane::server {

namespace {

using json = nlohmann::json;
using model::Layout;

constexpr const char* kUnknownOp =
    "Corvane did not recognize that change. Please reload the editor, and then try again.";
constexpr const char* kNoRev =
    "The request did not say which version of the layout it was based on. Please try again.";
constexpr const char* kNoIcon = "That icon could not be found on the page. Please try again.";
constexpr const char* kNoSelection = "No apps are selected. Select the apps you want to move, and then try again.";
constexpr const char* kControlInName = "A folder name cannot hold line breaks or other control characters.";
constexpr const char* kNameFolder = "Please give the folder a name.";
constexpr const char* kOnlyTiles =
    "Only apps and folders can be moved together. Widgets need to be moved one at a time.";

// For failures found before the edit step. Inside the step an operation returns the Error itself,
// and editState makes the answer.
json Refusal(const Error& error) { return Refused(error.text()); }

// Genres as the category catalog knows them now: its cache only, so
// naming inside the edit step never waits for the network.
class CatalogGenres final : public GenreSource {
 public:
  explicit CatalogGenres(const catalog::Catalog& catalog) : catalog_(catalog) {}
  std::optional<std::string> GenreOf(std::string_view bundle) const override {
    std::optional<catalog::Entry> entry = catalog_.Cached(bundle);
    if (!entry) return std::nullopt;
    return entry->genre;
  }

 private:
  // Borrowed, so the catalog must outlive this object; GeneratedFolderName uses it only as a
  // temporary.
  const catalog::Catalog& catalog_;
};

// The name a new folder gets when the user gave none.
std::string GeneratedFolderName(const Studio& studio, std::string_view dragged_bundle, std::string_view into_bundle) {
  return folderNameFor(CatalogGenres(studio.catalog()), dragged_bundle, into_bundle);
}

// Addresses come from the client and were only parsed, so both numbers are checked here. The
// pointer is into `layout` and must not be used once a tile has been removed or inserted.
const model::Value* ItemAt(const Layout& layout, Addr addr) {
  if (addr.list < 0 || static_cast<size_t>(addr.list) >= layout.size()) return nullptr;
  const plist::Array* items = layout[addr.list].array();
  if (items == nullptr || addr.slot < 0 || static_cast<size_t>(addr.slot) >= items->size()) return nullptr;
  return &(*items)[addr.slot];
}

// An address that holds nothing gives an empty bundle instead of an error, so whether the item
// exists has to be checked elsewhere.
std::string BundleAt(const Layout& layout, Addr addr) {
  const model::Value* item = ItemAt(layout, addr);
  return item == nullptr ? "" : model::BundleOf(*item);
}

json Move(Studio& studio, const EditRequest& r) {
  Result<Addr> from = tileAddr(r.from);
  if (!from) return Refusal(from.error());
  Result<Addr> to = landing(r);
  if (!to) return Refusal(to.error());
  return editState(
      studio, r.rev,
      [&](Layout& layout, const SessionState& state) -> Result<Layout> {
        plist::Array* page = TRY(model::pageAt(layout, from->list));
        // `from` was only parsed so far; without this check the index on the next line could run
        // past the page.
        if (from->slot < 0 || static_cast<size_t>(from->slot) >= page->size()) return Error(kNoIcon);
        TRY(roomFor(layout, (*page)[from->slot], from->list, to->list, CapacityOf(state)));
        int position = to->slot;
        // The landing slot counts the tile where it still stands. Moving slot 2 to slot 5 of the
        // same list lands at 4 once the tile is out; moving 5 to 2 needs no change.
        if (to->list == from->list && from->slot < position) --position;
        TRY(model::MoveTile(layout, from->list, from->slot, to->list, position));
        // `layout` is a reference, so returning it plainly would copy the whole layout. Nothing
        // may read it after this.
        return std::move(layout);
      });
}

// The member is looked up inside the step, after the revision check: a
// request drawn from another revision is answered as stale, not as a
// member that is missing.
json Eject(Studio& studio, const EditRequest& r) {
  return editState(
      studio, r.rev,
      [&](Layout& layout, const SessionState& state) -> Result<Layout> {
        const MemberAddr m = TRY(memberIndex(layout, r.from));
        // A negative `list` means the folder's own list. The field's default is 0, which is the
        // dock, so a client that wants the folder's list has to send a negative number.
        const int target = r.list < 0 ? m.list : r.list;
        Capacity capacity = CapacityOf(state);
        model::Value* folder = TRY(model::folderAt(layout, m.list, m.slot));
        // The only member back on the folder's own list takes the folder's
        // place, so it needs no free cell.
        bool takes_folder_place = model::FolderMemberRefs(*folder).size() == 1 && target == m.list;
        // Free cells may be negative on an overfull list, hence `<= 0` and not `== 0`. A folder of
        // two still needs a free cell on its own list, because the folder stays there beside the
        // ejected app.
        if (!takes_folder_place && freeCells(layout, target, capacity) <= 0) return FullListError(target);
        TRY(model::EjectMember(layout, m.list, m.slot, m.index, target, r.at, capacity.folder_per_page));
        return std::move(layout);
      });
}

json Place(Studio& studio, const EditRequest& r) {
  Result<Addr> to = landing(r);
  if (!to) return Refusal(to.error());
  return editState(
      studio, r.rev,
      [&](Layout& layout, const SessionState& state) -> Result<Layout> {
        // The app is new to the layout and takes one cell, so one free cell is enough and no
        // removal has to be counted first.
        if (freeCells(layout, to->list, CapacityOf(state)) <= 0) return FullListError(to->list);
        TRY(model::PlaceApp(layout, r.app, to->list, to->slot));
        return std::move(layout);
      });
}

json NewFolder(Studio& studio, const EditRequest& r) {
  Result<Addr> into = tileAddr(r.into);
  if (!into) return Refusal(into.error());
  // `app` counts only when `from` is empty; a request carrying both moves the tile that `from`
  // names.
  const bool from_tray = r.from.empty() && !r.app.empty();
  // The empty address only stands in so that the error check below passes; it is not read when the
  // app comes from the tray.
  Result<Addr> from = from_tray ? Addr{} : tileAddr(r.from);
  if (!from) return Refusal(from.error());
  Result<std::string> given = FolderName(r.name);
  if (!given) return Refusal(given.error());
  // Kept outside the step because the lambda may fill it in and the answer reports it afterwards.
  std::string name = *given;
  json answer = editState(
      studio, r.rev,
      [&](Layout& layout, const SessionState& state) -> Result<Layout> {
        // Has to come before the combine call, which changes what stands at the two addresses. It
        // is inside the step because the bundles must be those of the revision the request names.
        if (name.empty()) {
          name = GeneratedFolderName(studio, from_tray ? r.app : BundleAt(layout, *from), BundleAt(layout, *into));
        }
        int per_page = CapacityOf(state).folder_per_page;
        if (from_tray) {
          TRY(model::CombineWithApp(layout, r.app, into->list, into->slot, name, per_page));
        } else {
          TRY(model::CombineApps(layout, from->list, from->slot, into->list, into->slot, name, per_page));
        }
        return std::move(layout);
      });
  // Lets the editor show a generated name. A failed answer carries none, even if one had already
  // been generated.
  if (answer.value("ok", false)) answer["name"] = name;
  return answer;
}

// No free cells are checked, since the app lands inside a folder and adds no icon to the page.
json IntoFolder(Studio& studio, const EditRequest& r) {
  Result<Addr> into = tileAddr(r.into);
  if (!into) return Refusal(into.error());
  const bool from_tray = r.from.empty() && !r.app.empty();
  Result<Addr> from = from_tray ? Addr{} : tileAddr(r.from);
  if (!from) return Refusal(from.error());
  return editState(
      studio, r.rev,
      [&](Layout& layout, const SessionState& state) -> Result<Layout> {
        int per_page = CapacityOf(state).folder_per_page;
        if (from_tray) {
          TRY(model::PlaceAppInFolder(layout, r.app, into->list, into->slot, per_page));
        } else {
          TRY(model::MoveIntoFolder(layout, from->list, from->slot, into->list, into->slot, per_page));
        }
        return std::move(layout);
      });
}

json MemberMove(Studio& studio, const EditRequest& r) {
  return editState(
      studio, r.rev,
      [&](Layout& layout, const SessionState& state) -> Result<Layout> {
        // The flat index depends on how the folder's pages are filled in this layout, so it cannot
        // be worked out before the step.
        const MemberAddr m = TRY(memberIndex(layout, r.from));
        TRY(model::MoveMember(layout, m.list, m.slot, m.index, r.at, CapacityOf(state).folder_per_page));
        return std::move(layout);
      });
}

// `needed` is the room for all that comes from other lists, not the shortfall: five icons for a
// page with three free cells read as "5 more icons". Pages start at 1, so the list number is also
// the page number the user sees.
Error NoRoomForMany(int list, int needed) {
  if (list == 0) {
    return Error("The dock does not have room for " + std::to_string(needed) +
                 " more icons. Move some icons out of the dock first.");
  }
  return Error("Page " + std::to_string(list) + " does not have room for " + std::to_string(needed) +
               " more icons. Make room on that page first, or choose a different page.");
}

// Takes the selection out (last first, so earlier addresses stay valid),
// checks room on the landing list as it is after the removals, then puts
// the group back in layout order.
Result<Layout> MoveManyIn(Layout& layout, const std::vector<Addr>& sorted, Addr to, const Capacity& capacity) {
  // Tested before the first removal, as the later steps use `to.list` without a check of their
  // own.
  if (to.list < 0 || static_cast<size_t>(to.list) >= layout.size()) return Error(model::kPageNotFound);
  // Sized up front so that the backward loop can store each tile at its own index and the group
  // keeps its layout order.
  std::vector<model::Value> items(sorted.size());
  int position = to.slot;
  int needed = 0;
  // Testing before decrementing lets the unsigned index reach 0 without wrapping. `sorted` must be
  // ascending and free of duplicates, or a removal would shift a tile still to be taken.
  for (size_t i = sorted.size(); i-- > 0;) {
    const model::Value* item = ItemAt(layout, sorted[i]);
    // May fail when later tiles are already out, which relies on the edit step dropping the
    // changed layout.
    if (item == nullptr || !model::IsTile(*item)) return Error(kOnlyTiles);
    items[i] = TRY(model::RemoveTile(layout, sorted[i].list, sorted[i].slot));
    if (sorted[i].list == to.list) {
      // Landing at slot 5 with slots 1, 3 and 6 selected: 6 changes nothing, 3 lowers the position
      // to 4 and 1 lowers it to 3. Slots fall strictly, so comparing with the lowered position
      // gives the same result as comparing with the first one.
      if (sorted[i].slot < position) --position;
    } else {
      // Tiles already on the landing list bring their own room. The size is read from the removed
      // item because `item` may no longer be valid after RemoveTile.
      needed += cellsOf(items[i], capacity);
    }
  }
  if (freeCells(layout, to.list, capacity) < needed) return NoRoomForMany(to.list, needed);
  plist::Array* page = TRY(model::pageAt(layout, to.list));
  // A negative position, such as the default `at` of -1, or one past the end puts the group last.
  if (position < 0 || static_cast<size_t>(position) > page->size()) position = static_cast<int>(page->size());
  for (size_t i = 0; i < items.size(); ++i) {
    // Each insertion pushes the rest along by one, so adding `i` keeps the group together and in
    // order.
    TRY(model::InsertTile(layout, to.list, position + static_cast<int>(i), std::move(items[i])));
  }
  return std::move(layout);
}

json MoveMany(Studio& studio, const EditRequest& r) {
  Result<Addr> to = landing(r);
  if (!to) return Refusal(to.error());
  // The set both sorts by list and slot, as MoveManyIn requires, and drops repeats. Two members of
  // one folder resolve to the same folder address, which would otherwise be removed twice.
  std::set<std::pair<int, int>> unique;
  for (const std::string& id : r.many) {
    Result<Addr> addr = tileAddr(id);
    if (!addr) return Refusal(addr.error());
    unique.emplace(addr->list, addr->slot);
  }
  if (unique.empty()) return Refusal(Error(kNoSelection));
  std::vector<Addr> sorted;
  for (auto [list, slot] : unique) sorted.push_back(Addr{list, slot});
  return editState(
      studio, r.rev,
      [&](Layout& layout, const SessionState& state) { return MoveManyIn(layout, sorted, *to, CapacityOf(state)); });
}

// `sorted` is on every answer of this operation, 0 when nothing ran.
json Sort(Studio& studio, const EditRequest& r) {
  SortOptions options{r.mode, r.lists, r.apps, r.unfold, r.bands};
  // Called ahead of the change step, and so even for a request whose revision turns out to be
  // stale.
  WarmTones(studio, r.mode);
  int sorted = 0;
  // Sorting takes the whole session state rather than the layout alone, so it goes to
  // Studio::Change directly instead of through editState.
  json answer = studio.Change(r.rev, [&](SessionState& state) {
    Result<int> count = sortLooseLocked(state, options);
    if (!count) return ChangeOutcome::Refused(count.error().text());
    // Set only on success, so a refused or stale request still answers 0.
    sorted = *count;
    return ChangeOutcome::Committed();
  });
  answer["sorted"] = sorted;
  return answer;
}

json Gather(Studio& studio, const EditRequest& r) {
  Result<std::string> name = FolderName(r.name);
  if (!name) return Refusal(name.error());
  // FolderName lets an empty name through. NewFolder generates one in that case, but here the user
  // has to give it.
  if (name->empty()) return Refusal(Error(kNameFolder));
  return editState(studio, r.rev, [&](Layout& layout, const SessionState& state) -> Result<Layout> {
    // The qualifier is needed: a plain `Gather` would find this handler, which takes other
    // parameters. GatherInto below does the same.
    TRY(server::Gather(layout, r.apps, r.list, *name, CapacityOf(state)));
    return std::move(layout);
  });
}

json GatherInto(Studio& studio, const EditRequest& r) {
  return editState(studio, r.rev, [&](Layout& layout, const SessionState& state) -> Result<Layout> {
    TRY(server::GatherInto(layout, r.apps, r.app, CapacityOf(state)));
    return std::move(layout);
  });
}

// `spilled` counts the members placed on each list other than the
// folder's own, so the editor can say where they went.
json UngroupFolder(Studio& studio, const EditRequest& r) {
  Result<Addr> from = tileAddr(r.from);
  if (!from) return Refusal(from.error());
  // Outlives the step so that the answer can be counted from it.
  std::vector<int> plan;
  json answer = editState(studio, r.rev, [&](Layout& layout, const SessionState& state) -> Result<Layout> {
    // The plan must be made while the folder still stands, because Ungroup takes it apart.
    plan = TRY(UngroupPlan(layout, from->list, from->slot, CapacityOf(state)));
    TRY(model::Ungroup(layout, from->list, from->slot, plan));
    return std::move(layout);
  });
  if (!answer.value("ok", false)) return answer;
  json spilled = json::object();
  // For a folder on list 2 and a plan of 2, 2, 3, 3, 4 the answer holds {"3": 2, "4": 1}. Keys are
  // text because JSON objects allow no others; when everything stayed on the folder's list the
  // object is empty.
  for (int list : plan) {
    if (list == from->list) continue;
    std::string key = std::to_string(list);
    spilled[key] = spilled.value(key, 0) + 1;
  }
  answer["spilled"] = std::move(spilled);
  return answer;
}

// Reads the installed apps as well as the layout, so it commits through
// Studio::Change itself rather than the layout-only edit step.
json Archive(Studio& studio, const EditRequest& r) {
  Result<std::string> name = FolderName(r.name);
  if (!name) return Refusal(name.error());
  return studio.Change(r.rev, [&](SessionState& state) {
    Result<Archived> made = ArchiveUnplaced(state.working, state.apps, *name, CapacityOf(state));
    if (!made) return ChangeOutcome::Refused(made.error().text());
    // The name comes from the result and not from the request, whose name may be empty.
    return ChangeOutcome::Committed({{"page", made->page}, {"apps", made->apps}, {"name", made->name}});
  });
}

using OpFn = json (*)(Studio&, const EditRequest&);

// Built once, on the first call. The transparent comparator allows lookup by a string view without
// making a string. An operation missing here is answered as unknown, so a new handler needs its
// entry.
const std::map<std::string, OpFn, std::less<>>& Operations() {
  static const std::map<std::string, OpFn, std::less<>> kOps = {
      {"move", Move},           {"eject", Eject},
      {"place", Place},         {"new_folder", NewFolder},
      {"into_folder", IntoFolder}, {"member_move", MemberMove},
      {"move_many", MoveMany},  {"sort", Sort},
      {"gather", Gather},       {"archive", Archive},
      {"ungroup", UngroupFolder}, {"gather_into", GatherInto},
      {"remove", RemoveApps},
  };
  return kOps;
}

}  // namespace

json RunEdit(Studio& studio, const EditRequest& request) {
  // -1 is the default, so a request without `rev` stops here, before the operation name is even
  // looked up.
  if (request.rev < 0) return Refusal(Error(kNoRev));
  const auto& ops = Operations();
  auto it = ops.find(request.op);
  if (it == ops.end()) return Refusal(Error(kUnknownOp));
  return it->second(studio, request);
}

// Trimming comes first, so white space at the ends counts neither as a control character nor
// towards the length. The limit counts characters, not bytes: 200 pass and 201 are refused.
Result<std::string> FolderName(std::string_view raw) {
  std::string name = TrimSpace(raw);
  if (HasControlCharacter(name)) return Error(kControlInName);
  if (CharacterCount(name) > kMaxNameCharacters) return Error(kNameTooLong);
  return name;
}

Result<std::optional<int64_t>> OptionalRev(const HttpRequest& request) {
  std::optional<int64_t> rev;
  TRY(RequestBody::ReadAll(request, [&](RequestBody& b) { b.Read("rev", rev); }));
  return rev;
}

void registerEditRoutes(Router& router, Studio& studio) {
  // The handlers keep a reference to `studio`, which must outlive the router. A body that cannot
  // be decoded is answered with the same kind of JSON refusal as a failed edit.
  router.Add("/api/edit", [&studio](const HttpRequest& http) {
    Result<EditRequest> request = DecodeEditRequest(http);
    if (!request) return writeJSON(Refusal(request.error()));
    return writeJSON(RunEdit(studio, *request));
  });
  // Unlike an edit, undo and redo accept a request without `rev`; the empty value is passed on for
  // Studio to deal with.
  router.Add("/api/undo", [&studio](const HttpRequest& http) {
    Result<std::optional<int64_t>> rev = OptionalRev(http);
    if (!rev) return writeJSON(Refusal(rev.error()));
    return writeJSON(studio.Undo(*rev));
  });
  router.Add("/api/redo", [&studio](const HttpRequest& http) {
    Result<std::optional<int64_t>> rev = OptionalRev(http);
    if (!rev) return writeJSON(Refusal(rev.error()));
    return writeJSON(studio.Redo(*rev));
  });
}

}  // namespace corvane::server
