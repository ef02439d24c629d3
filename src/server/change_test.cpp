// Every route that changes the working layout, over real HTTP on loopback:
// one revision rule, one undo step per change, one strict body decoder,
// and nothing at all while an apply is writing.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/test_items.h"
#include "server/test_session.h"

namespace corvane::server {
namespace {

using json = nlohmann::json;
using model::Layout;
using model::testing::App;
using model::testing::Dict;
using model::testing::Folder;
using model::testing::List;
using plist::Value;

// The sentences are spelled out here, so rewording one in the server fails these tests until both
// agree.
constexpr const char* kStale =
    "The layout changed while you were working, so it has been reloaded. Please try that again.";
constexpr const char* kBusy = "Corvane is writing to your iPhone. Try again in a moment.";
constexpr const char* kNotUnderstood = "The request could not be understood. Please try again.";
// Above zero, so that kRev - 1 is a believable stale revision and a counter that fell back to zero
// cannot pass for the right one.
constexpr int64_t kRev = 5;

// One id fills both identifier keys, so a test can name a stack member as e1 without regard to
// which key a route compares.
Value Widget(const char* id, const char* size) {
  return Dict({{"elementType", Value("widget")}, {"gridSize", Value(size)}, {"widgetIdentifier", Value(id)},
               {"uniqueIdentifier", Value(id)}});
}

// Dock of two apps; page 1: two apps, a folder of two, a small widget and
// a stack of two; page 2 one app; page 3 empty.
Layout Standard() {
  // A stack is a tile of its own whose widgets sit in `elements`. It takes the cells of one small
  // widget, however many members it has.
  Value stack = Dict({{"iconType", Value("custom")},
                      {"gridSize", Value("small")},
                      {"elements", List({Widget("e1", "small"), Widget("e2", "small")})}});
  return {List({App("d0"), App("d1")}),
          List({App("a0"), App("a1"), Folder("F", {List({App("f0"), App("f1")})}), Widget("w", "small"), stack}),
          List({App("b0")}), List({})};
}

struct RouteCase {
  const char* path;
  json body;  // valid against Standard(), without `rev`
};

// SetUp stores one saved layout and one backup for the routes that open them. Reset then rewinds
// the session before each case, so cases in a loop do not build on one another.
class ChangeRoutesTest : public testing::SessionHttpTest {
 protected:
  // The base SetUp runs first because the folder and the store used below come from the base
  // fixture.
  void SetUp() override {
    SessionHttpTest::SetUp();
    std::filesystem::create_directories(folder_.path());
    auto saved = store_->SaveLayout(Standard(), "Kept");
    // Has to stop the set-up on failure: the next line dereferences the result.
    ASSERT_TRUE(saved) << saved.error().chain_text();
    saved_path_ = *saved;
    auto backup = store_->SaveBackup(Standard(), "pre-apply", "Test iPhone");
    ASSERT_TRUE(backup) << backup.error().chain_text();
    // The restore route is given the bare file name, while opening a saved layout takes the whole
    // path, so the two fields hold different things.
    backup_file_ = std::filesystem::path(*backup).filename().string();
  }

  // A fresh session at revision kRev with one earlier step to undo.
  void Reset(bool applying = false) {
    // Writes the state directly instead of going through Change, so the numbers are exact:
    // revision 5, one undo step and no redo. One committed change must therefore leave revision 6
    // and two undo steps. The app u0 is installed but stands on no page.
    studio_->WithState([&](SessionState& s) {
      s.baseline = Standard();
      s.working = Standard();
      s.rev = kRev;
      s.undo = {Standard()};
      s.redo.clear();
      s.applying = applying;
      s.last_tag = 0;  // a fresh session gives its items the same tags again
      s.apps = {{"u0", "Unplaced", "User", "", ""}};
    });
  }

  // Each body must be accepted against a fresh Standard() and commit a change, since one test
  // expects every entry to add exactly one step. A new route that changes the layout belongs here,
  // so that the stale, busy and malformed cases cover it too. An `at` of -1 puts the item at the
  // end of the target list.
  std::vector<RouteCase> Routes() const {
    return {
        {"/api/edit", {{"op", "move"}, {"from", "t1.0"}, {"list", 2}, {"at", -1}}},
        {"/api/edit", {{"op", "eject"}, {"from", "t1.2.0.0"}, {"list", 2}, {"at", -1}}},
        {"/api/edit", {{"op", "member_move"}, {"from", "t1.2.0.0"}, {"at", 1}}},
        {"/api/edit", {{"op", "gather"}, {"apps", {"a0", "a1"}}, {"list", 1}, {"name", "G"}}},
        {"/api/edit", {{"op", "gather_into"}, {"apps", {"b0"}}, {"app", "f0"}}},
        {"/api/edit", {{"op", "ungroup"}, {"from", "t1.2"}}},
        {"/api/edit", {{"op", "sort"}, {"lists", {1}}, {"mode", "alphabetical"}}},
        {"/api/edit", {{"op", "archive"}}},
        {"/api/arrange", {{"mode", "colour"}, {"list", 1}}},
        {"/api/pages/add", json::object()},
        {"/api/pages/remove", {{"index", 3}, {"force", true}}},
        {"/api/pages/move", {{"from", 2}, {"to", 3}}},
        {"/api/folders/create", {{"list", 1}, {"slots", {0, 1}}, {"name", "Made"}}},
        {"/api/folders/rename", {{"list", 1}, {"slot", 2}, {"name", "Renamed"}}},
        {"/api/widgets/move", {{"list", 1}, {"slot", 3}, {"to", 2}, {"at", -1}}},
        {"/api/widgets/duplicate", {{"list", 1}, {"slot", 3}}},
        {"/api/widgets/remove", {{"list", 1}, {"slot", 3}}},
        {"/api/widgets/resize", {{"list", 1}, {"slot", 3}, {"size", "medium"}}},
        {"/api/widgets/stack/reorder", {{"list", 1}, {"slot", 4}, {"order", {"e2", "e1"}}}},
        {"/api/widgets/stack/remove", {{"list", 1}, {"slot", 4}, {"id", "e1"}}},
        {"/api/widgets/stack/select", {{"list", 1}, {"slot", 4}, {"id", "e2"}}},
        {"/api/saved/open", {{"path", saved_path_}}},
        {"/api/restore", {{"file", backup_file_}}},
    };
  }

  std::string saved_path_;
  std::string backup_file_;
};

// Includes the body because many entries share the path /api/edit.
std::string Label(const RouteCase& c) { return std::string(c.path) + " " + c.body.dump(); }

// The editor follows a folder or a widget by the identity the view gives
// it: moves, renames, member changes and undo keep it; a new folder and a
// widget's copy get their own.
TEST_F(ChangeRoutesTest, FoldersAndWidgetsKeepTheirIdentityThroughEdits) {
  // Tags are otherwise given after a commit or a history step, and Reset goes through neither, so
  // the items are tagged by hand before the first edit.
  Reset();
  studio_->WithState([](SessionState& s) { s.TagItemsLocked(); });
  auto uids = [](const json& answer, const char* kind) {
    // Collects the identities in page order from the state view of an answer. A tile without a
    // `uid` counts as 0, which the checks below treat as having no identity.
    std::vector<int64_t> out;
    for (const json& list : answer["state"]["lists"]) {
      for (const json& tile : list["tiles"]) {
        if (tile["kind"] == kind) out.push_back(tile.value("uid", int64_t{0}));
      }
    }
    return out;
  };
  int64_t rev = kRev;
  // Carries the revision of each answer into the next request; with a fixed one, the second edit
  // would be refused as stale. The check is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  auto post = [&](const char* path, json body) {
    body["rev"] = rev;
    json answer = Post(path, body);
    EXPECT_EQ(answer["ok"], true) << path << " " << answer.dump();
    rev = answer.value("rev", rev);
    return answer;
  };
  json renamed = post("/api/folders/rename", {{"list", 1}, {"slot", 2}, {"name", "Renamed"}});
  const std::vector<int64_t> folder = uids(renamed, "folder");
  ASSERT_EQ(folder.size(), 1u);
  EXPECT_NE(folder[0], 0);
  // The folder lands behind b0 on page 2, which makes it t2.1. That is why the next step takes its
  // first member from t2.1.0.0.
  EXPECT_EQ(uids(post("/api/edit", {{"op", "move"}, {"from", "t1.2"}, {"list", 2}, {"at", -1}}), "folder"), folder);
  EXPECT_EQ(uids(post("/api/edit", {{"op", "eject"}, {"from", "t2.1.0.0"}, {"list", 2}, {"at", -1}}), "folder"),
            folder);
  // With the folder gone from page 1, a0 and a1 still stand at slots 0 and 1, and dropping one on
  // the other makes a second folder.
  std::vector<int64_t> two = uids(post("/api/edit", {{"op", "new_folder"}, {"from", "t1.0"}, {"into", "t1.1"}}),
                                  "folder");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0], two[1]);
  // Accepts either order, so the test does not depend on which page the view lists first.
  EXPECT_TRUE(two[0] == folder[0] || two[1] == folder[0]);
  // The product is zero if either folder lacks an identity.
  EXPECT_NE(two[0] * two[1], 0);
  json undone = post("/api/undo", json::object());
  EXPECT_EQ(uids(undone, "folder"), folder);

  // Undo takes back the new folder, so page 1 is a0, a1, the widget and the stack. The view
  // reports the stack as a widget too, hence two, and the single widget is now at slot 2.
  const std::vector<int64_t> widgets = uids(undone, "widget");
  ASSERT_EQ(widgets.size(), 2u);
  std::vector<int64_t> copied = uids(post("/api/widgets/duplicate", {{"list", 1}, {"slot", 2}}), "widget");
  ASSERT_EQ(copied.size(), widgets.size() + 1);
  // The set drops duplicates, so equal sizes prove that the copy did not inherit the identity of
  // its source.
  std::set<int64_t> distinct(copied.begin(), copied.end());
  EXPECT_EQ(distinct.size(), copied.size());
  EXPECT_FALSE(distinct.contains(0));
  for (int64_t uid : widgets) EXPECT_TRUE(distinct.contains(uid)) << uid;
}

// Runs each route from the same start and checks the answer, the state view inside it and the
// session itself, since all three must show the same new revision.
TEST_F(ChangeRoutesTest, TheCurrentRevisionCommitsExactlyOneStep) {
  for (const RouteCase& c : Routes()) {
    Reset();
    json body = c.body;
    body["rev"] = kRev;
    json answer = Post(c.path, body);
    EXPECT_EQ(answer["ok"], true) << Label(c) << " " << answer.value("error", "");
    EXPECT_EQ(answer["rev"], kRev + 1) << Label(c);
    EXPECT_EQ(answer["state"]["rev"], kRev + 1) << Label(c);
    testing::History after = Snapshot();
    EXPECT_EQ(after.rev, kRev + 1) << Label(c);
    EXPECT_EQ(after.undo.size(), 2u) << Label(c);
    // The newest undo entry is the layout as it was before the change, not the result of it.
    EXPECT_EQ(after.undo.back(), Standard()) << Label(c);
  }
}

TEST_F(ChangeRoutesTest, RefusalsBeforeTheChangeLeaveEverythingAsItWas) {
  struct Refusal {
    const char* label;
    bool applying;
    // Returns raw text rather than JSON, so that a case can send a body that is not an object or
    // does not parse at all.
    std::function<std::string(json)> body;
    std::string error;
    // Stale and busy are found under the session lock, where the state view is attached for the
    // editor to reload from. A body that cannot be decoded is refused before that point, so its
    // answer has no state.
    bool with_state;
  };
  const Refusal refusals[] = {
      {"stale", false, [](json b) { b["rev"] = kRev - 1; return b.dump(); }, kStale, true},
      {"busy", true, [](json b) { b["rev"] = kRev; return b.dump(); }, kBusy, true},
      {"rev of another type", false, [](json b) { b["rev"] = "5"; return b.dump(); }, kNotUnderstood, false},
      {"not an object", false, [](json) { return std::string("[5]"); }, kNotUnderstood, false},
      {"not JSON", false, [](json) { return std::string("{list"); }, kNotUnderstood, false},
  };
  // Crosses each refusal with each route. The busy case sends the current revision, so that the
  // apply under way is the only ground for refusing it.
  for (const Refusal& r : refusals) {
    for (const RouteCase& c : Routes()) {
      Reset(r.applying);
      const testing::History before = Snapshot();
      json answer = PostRaw(c.path, r.body(c.body));
      EXPECT_EQ(answer["ok"], false) << r.label << " " << Label(c);
      EXPECT_EQ(answer.value("error", ""), r.error) << r.label << " " << Label(c);
      EXPECT_EQ(answer.contains("state"), r.with_state) << r.label << " " << Label(c);
      if (r.with_state) {
        // The view must carry the unchanged revision, or the editor's next request would be
        // refused as well.
        EXPECT_EQ(answer["state"]["rev"], kRev) << r.label << " " << Label(c);
      }
      EXPECT_EQ(Snapshot(), before) << r.label << " " << Label(c);
    }
  }
}

// Values are not coerced: "2" is not taken as 2, nor "true" as true. In the last case 5.5 would
// match the current revision if it were cut to 5, and the undo would go through. The comparison is
// exact, so the answer may hold nothing besides `ok` and `error`.
TEST_F(ChangeRoutesTest, AKnownKeyOfTheWrongTypeChangesNothing) {
  const RouteCase wrong[] = {
      {"/api/edit", {{"op", "move"}, {"rev", kRev}, {"from", "t1.0"}, {"list", "2"}}},
      {"/api/pages/remove", {{"rev", kRev}, {"index", "garbage"}, {"force", true}}},
      {"/api/pages/remove", {{"rev", kRev}, {"index", 3}, {"force", "true"}}},
      {"/api/folders/create", {{"rev", kRev}, {"list", 1}, {"slots", {"0", "1"}}}},
      {"/api/widgets/resize", {{"rev", kRev}, {"list", 1}, {"slot", 3}, {"size", 2}}},
      {"/api/widgets/stack/reorder", {{"rev", kRev}, {"list", 1}, {"slot", 4}, {"order", "e2"}}},
      {"/api/saved/open", {{"rev", kRev}, {"path", 7}}},
      {"/api/undo", {{"rev", 5.5}}},
  };
  for (const RouteCase& c : wrong) {
    Reset();
    const testing::History before = Snapshot();
    EXPECT_EQ(Post(c.path, c.body), (json{{"ok", false}, {"error", kNotUnderstood}})) << Label(c);
    EXPECT_EQ(Snapshot(), before) << Label(c);
  }
}

// Only equality counts here, and some of these requests may well be refused. The answers can
// include the state view with its item identities, so both runs have to start from the same tag
// counter, which Reset provides. Without a `rev` there is no stale check.
TEST_F(ChangeRoutesTest, AnEmptyBodyIsAnEmptyObject) {
  const char* paths[] = {"/api/pages/add", "/api/pages/remove", "/api/pages/move", "/api/folders/create",
                         "/api/widgets/remove", "/api/undo", "/api/redo", "/api/saved/open"};
  for (const char* path : paths) {
    Reset();
    json empty = PostRaw(path, "");
    testing::History after_empty = Snapshot();
    Reset();
    json object = PostRaw(path, "{}");
    EXPECT_EQ(empty, object) << path;
    EXPECT_EQ(after_empty, Snapshot()) << path;
  }
}

// Undo raises the revision instead of going back to an earlier number. From 5 it leads to 6, so a
// redo that still sends 5 is stale and one that sends 6 is accepted.
TEST_F(ChangeRoutesTest, UndoAndRedoTakeTheRevisionToo) {
  Reset();
  EXPECT_EQ(Post("/api/undo", {{"rev", kRev - 1}})["stale"], true);
  EXPECT_EQ(Rev(), kRev);
  json undone = Post("/api/undo", {{"rev", kRev}});
  EXPECT_EQ(undone["ok"], true);
  EXPECT_EQ(undone["rev"], kRev + 1);
  EXPECT_EQ(Post("/api/redo", {{"rev", kRev}})["stale"], true);
  EXPECT_EQ(Post("/api/redo", {{"rev", kRev + 1}})["ok"], true);
}

// Capacity is the server's check on every route that adds cells to a list.
TEST_F(ChangeRoutesTest, WidgetRoutesCheckRoomOnThePage) {
  const char* kPageFull = "Page 2 is full. Make room on that page first, or choose a different page.";
  const char* kPage1Full = "Page 1 is full. Make room on that page first, or choose a different page.";
  // Appends apps straight to the list, past the capacity checks of the routes, so it can fill a
  // page exactly or overfill it.
  auto fill = [](SessionState& s, int list, int apps) {
    for (int i = 0; i < apps; ++i) s.working[list].array()->push_back(App("fill" + std::to_string(i)));
  };
  // A small widget takes 4 cells. Page 2 starts with one app: 19 more leave exactly 4 cells free,
  // while 23 more leave none. On page 1, 9 more apps make 20 cells and a copy just fits; 13 more
  // make 24 and it does not. A resize gives back the old 4 cells first, so the large widget has 17
  // cells to fit in with no filling, but only 7 with 10 more apps.
  struct Case {
    const char* label;
    int page1_fill, page2_fill;
    RouteCase route;
    std::string error;  // empty: accepted
  } cases[] = {
      // Page 1 holds 3 tiles, 2 small widgets (8): 11 cells of 24.
      {"move onto a full page", 0, 23, {"/api/widgets/move", {{"list", 1}, {"slot", 3}, {"to", 2}}}, kPageFull},
      {"move onto a page with room", 0, 19, {"/api/widgets/move", {{"list", 1}, {"slot", 3}, {"to", 2}}}, ""},
      {"copy on a full page", 13, 0, {"/api/widgets/duplicate", {{"list", 1}, {"slot", 3}}}, kPage1Full},
      {"copy with room", 9, 0, {"/api/widgets/duplicate", {{"list", 1}, {"slot", 3}}}, ""},
      {"grow past the page", 10, 0, {"/api/widgets/resize", {{"list", 1}, {"slot", 3}, {"size", "large"}}}, kPage1Full},
      {"grow with room", 0, 0, {"/api/widgets/resize", {{"list", 1}, {"slot", 3}, {"size", "large"}}}, ""},
  };
  for (const Case& c : cases) {
    Reset();
    studio_->WithState([&](SessionState& s) {
      fill(s, 1, c.page1_fill);
      fill(s, 2, c.page2_fill);
    });
    // Taken after the filling, so that a refusal is compared with the filled page and not with
    // Standard().
    const testing::History before = Snapshot();
    json answer = Post(c.route.path, c.route.body);
    if (c.error.empty()) {
      EXPECT_EQ(answer["ok"], true) << c.label << " " << answer.value("error", "");
    } else {
      EXPECT_EQ(answer.value("error", ""), c.error) << c.label;
      EXPECT_EQ(Snapshot(), before) << c.label;
    }
  }
  // A page already over its cells (as a phone may send it) can shrink.
  Reset();
  // The page holds 31 cells of 24 and still 27 once the widget is gone. The removal has to pass
  // all the same, so room may be checked only where cells are added.
  studio_->WithState([&](SessionState& s) { fill(s, 1, 20); });
  EXPECT_EQ(Post("/api/widgets/remove", {{"list", 1}, {"slot", 3}})["ok"], true);
}

// White space around a name is trimmed before control characters are looked for: the tab ending "
// Play\t" is accepted, while a line break inside a name is refused.
TEST_F(ChangeRoutesTest, FolderNamesAreTrimmedAndCheckedTheSameEverywhere) {
  Reset();
  EXPECT_EQ(Post("/api/folders/rename", {{"list", 1}, {"slot", 2}, {"name", "  Work  "}})["ok"], true);
  EXPECT_EQ(model::str((*Working()[1].array())[2], "displayName"), "Work");
  EXPECT_EQ(Post("/api/folders/create", {{"list", 1}, {"slots", {0, 1}}, {"name", " Play\t"}})["ok"], true);
  EXPECT_EQ(model::str((*Working()[1].array())[0], "displayName"), "Play");
  const char* kControl = "A folder name cannot hold line breaks or other control characters.";
  // Creating "Play" from slots 0 and 1 moved the renamed folder to slot 1, which the first case
  // addresses. The explicit length 3 keeps the zero byte in the name; without it the string would
  // end after "a".
  const RouteCase refused[] = {
      {"/api/folders/rename", {{"list", 1}, {"slot", 1}, {"name", std::string("a\0b", 3)}}},
      {"/api/folders/create", {{"list", 2}, {"slots", {0}}, {"name", "two\nlines"}}},
      {"/api/edit", {{"op", "new_folder"}, {"rev", Rev()}, {"from", "t2.0"}, {"into", "t1.1"}, {"name", "\x1b[31m"}}},
  };
  for (const RouteCase& c : refused) {
    const testing::History before = Snapshot();
    EXPECT_EQ(Post(c.path, c.body).value("error", ""), kControl) << Label(c);
    EXPECT_EQ(Snapshot(), before) << Label(c);
  }
  // A layout name follows the same rule but is refused with a sentence of its own.
  json saved = Post("/api/save", {{"name", "bad\rname"}});
  EXPECT_EQ(saved.value("error", ""), "A layout name cannot hold line breaks or other control characters.");
}

}  // namespace
}  // namespace corvane::server
