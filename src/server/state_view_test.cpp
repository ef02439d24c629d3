/*
 * Checks the JSON document the editor draws from: tile ids, kinds and names, counts, the unplaced
 * tray, and the change records. Most tests build a SessionState by hand, edit `working` away from
 * `baseline` and read the view through StateJSONLocked. One test goes through a Studio over a
 * temporary store instead, to cover saved pins and the escaping of the raw text. The HTTP tests
 * post to the routes so that one session goes through several edits. There the order of the posts
 * matters, since later requests use ids and revisions that earlier ones produced.
 */
#include "server/state_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/json.h"
#include "model/names.h"
#include "model/test_items.h"
#include "server/test_session.h"

namespace corvane::server {
namespace {

using model::testing::App;
using model::testing::Dict;
using model::testing::Folder;
using model::testing::List;
using model::Value;
using nlohmann::json;

// The same three keys serve for a widget alone on a page and for an element of a stack. As an
// element, `id` comes back as the member's tile id; alone on a page the widget is addressed by
// position instead, so "W" at entry 3 of list 1 becomes "w1.3".
Value Widget(const std::string& id, const std::string& size, const std::string& container) {
  return Dict({{"uniqueIdentifier", Value(id)}, {"gridSize", Value(size)},
               {"containerBundleIdentifier", Value(container)}});
}

// Both layouts start equal, so the view is clean until a test edits `working`. The copy into
// `baseline` has to come before the move, which gives up the parameter's content.
SessionState Loaded(model::Layout layout) {
  SessionState s;
  s.baseline = layout;
  s.working = std::move(layout);
  return s;
}

// Returns a reference into `doc`, so the document must be a named variable that outlives it.
// Indexing a const json value does not create what is absent, so `list` must exist.
const json& ListTiles(const json& doc, int list) { return doc["lists"][list]["tiles"]; }

// A web clip or an entry named by an id alone is the same thing in a
// folder as on a page: never an app with no bundle, never named by its id.
TEST(StateViewTest, FolderMembersAreToldApartAsPageItemsAre) {
  Value clip = Dict({{"webClipURL", Value("https://example.org")}, {"iconType", Value("webclip")},
                     {"displayName", Value("Docs")}});
  Value id_only = Dict({{"displayIdentifier", Value("com.example.hidden")}});
  // The clip and the id-only entry sit at positions 1 and 2 both inside the folder and on the
  // page, so the loop below can compare members[i] with tiles[i].
  SessionState s = Loaded({List({}), List({Folder("F", {List({App("com.example.notes"), clip, id_only})}),
                                           clip, id_only})});
  json doc = StateJSONLocked(s, {});
  const json& tiles = ListTiles(doc, 1);
  const json& members = tiles[0]["members"];
  // Reading a const json array past its end is undefined, so a wrong size must stop the test here.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0]["kind"], "app");
  for (int i : {1, 2}) {
    EXPECT_EQ(members[i]["kind"], tiles[i]["kind"]) << i;
    EXPECT_EQ(members[i]["name"], tiles[i]["name"]) << i;
    EXPECT_FALSE(members[i].contains("bundle")) << i;
  }
  // The clip carries a displayName and shows it. The id-only entry has nothing but its id, so it
  // gets the fixed text rather than "com.example.hidden".
  EXPECT_EQ(members[1]["name"], "Docs");
  EXPECT_EQ(members[2]["name"], "Home Screen item");
}

TEST(StateViewTest, TilesKeepPositionsAndNameTheirKinds) {
  // Two inner pages, with an unusable string in the middle of the second, to show that members are
  // gathered across pages while their ids still tell the page and the raw position.
  Value folder = Folder("", {List({App("f.a")}), List({App("f.b"), Value("junk"), App("f.c")})});
  Value stack = Dict({{"uniqueIdentifier", Value("S")},
                      {"gridSize", Value("medium")},
                      {"userSelectedElementIdentifier", Value("E2")},
                      {"elements", List({Widget("E1", "medium", "com.apple.weather"),
                                         Widget("E2", "medium", "com.example.notes"),
                                         Widget("E3", "medium", "com.apple.mobilecal")})}});
  Value clip = Dict({{"webClipURL", Value("https://example.org")}, {"iconType", Value("webclip")}});
  Value unknown = Dict({{"displayIdentifier", Value("com.example.hidden")}});
  // List 1 has seven entries but draws six tiles: the number 7 at entry 1 yields none. It still
  // takes up its index, so the ids go from t1.0 straight to t1.2.
  SessionState s = Loaded({List({App("com.apple.mobilesafari")}),
                           List({App("com.example.photoEditor"), Value(int64_t{7}), folder,
                                 Widget("W", "small", "com.apple.weather"), stack, clip, unknown})});
  // Of the bundles in this test only this one has an installed name, so element E2 shows it while
  // the others get names worked out from their bundles.
  s.names["com.example.notes"] = "Notes Pro";
  json doc = StateJSONLocked(s, {});
  const json& tiles = ListTiles(doc, 1);
  ASSERT_EQ(tiles.size(), 6u);

  // Compared as a whole object, so a key that should be left out for a plain app, such as `locked`
  // or `size`, fails the test as surely as a wrong value.
  EXPECT_EQ(tiles[0], json({{"id", "t1.0"}, {"kind", "app"}, {"name", "Photo Editor"},
                            {"bundle", "com.example.photoEditor"}, {"slot", 0}}));
  EXPECT_EQ(tiles[1]["id"], "t1.2");
  EXPECT_EQ(tiles[1]["name"], "Folder");
  // The id reads as list 1, entry 2, inner page 1, position 2. The member is third in the flat
  // list because f.a and f.b precede it; the string between f.b and f.c has no member but keeps
  // position 1.
  EXPECT_EQ(tiles[1]["members"][2]["id"], "t1.2.1.2");
  EXPECT_EQ(tiles[1]["members"][2]["kind"], "app");
  EXPECT_EQ(tiles[1]["members"].size(), 3u);

  // A lone widget counts as a stack of one. Its `slot` is the raw index in the list, counting the
  // undrawn number at entry 1, so it agrees with the last part of the id.
  EXPECT_EQ(tiles[2], json({{"id", "w1.3"}, {"kind", "widget"}, {"name", "Weather"},
                            {"bundle", "com.apple.weather"}, {"size", "small"}, {"stack", 1},
                            {"locked", true}, {"slot", 3}}));
  EXPECT_EQ(tiles[3]["stack"], 3);
  EXPECT_EQ(tiles[3]["selected"], "E2");
  EXPECT_EQ(tiles[3]["slot"], 4);
  EXPECT_EQ(tiles[3]["name"], "Weather");  // named after its first element
  std::vector<std::string> member_ids, member_names;
  for (const json& m : tiles[3]["members"]) {
    member_ids.push_back(m["id"]);
    member_names.push_back(m["name"]);
  }
  EXPECT_EQ(member_ids, (std::vector<std::string>{"E1", "E2", "E3"}));
  EXPECT_EQ(member_names, (std::vector<std::string>{"Weather", "Notes Pro", "Calendar"}));

  // A web clip moves; an entry of a kind Corvane does not know stays put.
  EXPECT_EQ(tiles[4], json({{"id", "x1.5"}, {"kind", "other"}, {"name", "Home Screen item"}, {"slot", 0}}));
  EXPECT_EQ(tiles[5]["id"], "x1.6");
  EXPECT_EQ(tiles[5]["locked"], true);
}

// A change record: what `keys` say, the rest empty or false.
json Record(const json& keys) {
  // `list` and `was` are left out of the defaults because not every record has both: an added page
  // has no `was`, a removed page has no `list`. The keys given replace the defaults of the same
  // name.
  json record = {{"added_page", false}, {"folders", json::array()}, {"in", json::array()},
                 {"moved", false}, {"out", json::array()}, {"removed_folders", json::array()},
                 {"removed_page", false}, {"removed_widgets", json::array()}, {"reordered", false}};
  record.update(keys);
  return record;
}

TEST(StateViewTest, ChangesDescribeEachKindOfEdit) {
  // A function rather than a constant, so each case edits a fresh layout and none sees the edits
  // of the one before.
  auto base = [] {
    return model::Layout{List({App("dock")}),
                         List({App("a"), App("b"), Folder("Work", {List({App("w1"), App("w2")})})}),
                         List({App("c")})};
  };
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas below cannot capture anything and must express the
    // whole edit through the layout they are given.
    void (*edit)(model::Layout&);
    std::vector<int> changed;
    json changes;
  };
  const Case cases[] = {
      {"move between pages",
       [](model::Layout& l) {
         // Taking an item away is not a reordering: b and the folder keep their relative order, so
         // page 1 reports only `out`.
         l[1].array()->erase(l[1].array()->begin());
         l[2].array()->push_back(App("a"));
       },
       {1, 2},
       {Record({{"list", 1}, {"was", 1}, {"out", {"App A"}}}), Record({{"list", 2}, {"was", 2}, {"in", {"App A"}}})}},
      {"swap",
       [](model::Layout& l) { std::swap((*l[1].array())[0], (*l[1].array())[1]); },
       {1},
       {Record({{"list", 1}, {"was", 1}, {"reordered", true}})}},
      // The order key of a folder is its members, so a rename shows as a new
      // folder name rather than as a reordering, and the old name is not
      // reported gone.
      {"folder rename",
       [](model::Layout& l) { (*l[1].array())[2].Set("displayName", Value("Jobs")); },
       {1},
       {Record({{"list", 1}, {"was", 1}, {"folders", {"Jobs"}}})}},
      {"folder taken apart",
       [](model::Layout& l) {
         // w1 and w2 already belonged to this page through the folder, so setting them loose gives
         // neither `in` nor `out`. What remains to report is the order and the lost folder.
         auto& page = *l[1].array();
         page.pop_back();
         page.push_back(App("w1"));
         page.push_back(App("w2"));
       },
       {1},
       {Record({{"list", 1}, {"was", 1}, {"reordered", true}, {"removed_folders", {"Work"}}})}},
      {"added page",
       [](model::Layout& l) { l.push_back(List({App("a")})); l[1].array()->erase(l[1].array()->begin()); },
       {1, 3},
       {Record({{"list", 1}, {"was", 1}, {"out", {"App A"}}}), Record({{"list", 3}, {"added_page", true}, {"in", {"App A"}}})}},
      // Deleting the last page leaves no working page changed: the panel
      // names the phone's page, the page list marks nothing.
      {"removed page",
       [](model::Layout& l) { l.pop_back(); },
       {},
       {Record({{"was", 2}, {"removed_page", true}, {"out", {"App C"}}})}},
      {"page moved",
       [](model::Layout& l) { std::swap(l[1], l[2]); },
       {1},
       {Record({{"list", 1}, {"was", 2}, {"moved", true}})}},
  };
  for (const Case& c : cases) {
    SessionState s = Loaded(base());
    s.names = {{"a", "App A"}, {"c", "App C"}, {"w1", "App W1"}, {"w2", "App W2"}};
    c.edit(s.working);
    json doc = StateJSONLocked(s, {});
    // An empty vector converts to [] and not to null, so the removed-page case really asks for an
    // empty array.
    EXPECT_EQ(doc["changed"], json(c.changed)) << c.label;
    EXPECT_TRUE(doc["dirty"]) << c.label;
    // The swapped pages yield a single record, list 1 that was 2: moving one page ahead of the
    // other accounts for both new positions.
    EXPECT_EQ(doc["changes"], c.changes) << c.label;
  }
}

// The fault this guards against: with pages compared by position, deleting
// page 2 of four reported page 4 deleted and pages 2 and 3 rearranged.
TEST(StateViewTest, ADeletedPageIsTheOneDeletedAndNamesWhatWentWithIt) {
  model::Layout layout{List({App("dock")}), List({App("a")}),
                       List({App("b"), Folder("Games", {List({App("g1")})}), Widget("W", "small", "com.apple.weather")}),
                       List({App("c")}), List({App("e"), Folder("Kept", {List({App("k1")})})})};
  SessionState s = Loaded(layout);
  // The phone's pages 3 and 4 now sit at indices 2 and 3. Their content is the same, so they must
  // not be marked although their numbers shifted.
  s.working.erase(s.working.begin() + 2);
  json doc = StateJSONLocked(s, {});
  EXPECT_EQ(doc["changed"], json::array());
  EXPECT_TRUE(doc["dirty"]);
  // G1 was inside Games: a removed page names the apps of its folders along with the loose ones.
  // No installed names are set, so "B" and "G1" are made from the bundles.
  EXPECT_EQ(doc["changes"], json::array({Record({{"was", 2}, {"removed_page", true}, {"out", {"B", "G1"}},
                                                  {"removed_folders", {"Games"}}, {"removed_widgets", {"Weather"}}})}));

  // A widget moved to another page first is not gone with the page.
  s.working[3].array()->push_back(layout[2].array()->back());
  doc = StateJSONLocked(s, {});
  EXPECT_EQ(doc["changed"], json::array({3}));
  EXPECT_EQ(doc["changes"][0]["removed_widgets"], json::array());
  // Working page 3 is the phone's page 4. The widget that arrived is not listed under `in`, so its
  // arrival shows as a change of order.
  EXPECT_EQ(doc["changes"][1], Record({{"list", 3}, {"was", 4}, {"reordered", true}}));
}

TEST(StateViewTest, FolderMovedAwayShowsOnTheNewPageWithoutBeingNew) {
  model::Layout layout{List({}), List({Folder("Work", {List({App("w1")})})}), List({App("c")})};
  SessionState s = Loaded(layout);
  // The folder is copied to page 2 before page 1 is cleared; the other way round there would be no
  // front element left to copy.
  s.working[2].array()->push_back(s.working[1].array()->front());
  s.working[1].array()->clear();
  json doc = StateJSONLocked(s, {});
  ASSERT_EQ(doc["changes"].size(), 2u);
  // `in` names the app inside the folder. The folder itself is not listed under `folders`, since
  // the phone already had one like it.
  EXPECT_EQ(doc["changes"][1]["in"], json({"W1"}));
  EXPECT_EQ(doc["changes"][1]["folders"], json::array());
}

TEST(StateViewTest, CountsAndUnplacedAppsComeFromTheInstalledList) {
  SessionState s = Loaded({List({App("sys.on")}), List({Folder("F", {List({App("user.in.folder")})})})});
  s.apps = {{"user.in.folder", "Inside", "User", "", ""},
            {"user.zeta", "zeta", "User", "", ""},
            {"user.alpha", "Alpha", "User", "", ""},
            {"sys.on", "On", "System", "", ""},
            {"sys.off", "Off", "System", "", ""},
            {"hidden", "Hidden", "Hidden", "", ""}};
  json doc = StateJSONLocked(s, {"user.zeta"});
  // `placed` and `unplaced` add up to `installed`, 1 + 2 = 3, because all three count User apps.
  // The placed one sits inside a folder, which counts as being on a page.
  EXPECT_EQ(doc["counts"], json({{"placed", 1}, {"installed", 3}, {"unplaced", 2}, {"system", 1}, {"bundles", 2}}));
  // The tray offers User apps alone, so sys.off and the Hidden app are absent. Alpha comes before
  // zeta although the listing has them the other way round.
  EXPECT_EQ(doc["unplaced"], json({{{"bundle", "user.alpha"}, {"name", "Alpha"}},
                                   {{"bundle", "user.zeta"}, {"name", "zeta"}}}));
  // Pinning does not take an app out of the tray: user.zeta is in both lists.
  EXPECT_EQ(doc["pinned"], json({"user.zeta"}));
  EXPECT_FALSE(doc["dirty"]);
}

// Without the phone's listing, apps of the phone's own layout that the
// working layout dropped are the only ones known to be on no page.
TEST(StateViewTest, AppsDroppedWhileTheListIsUnknownStayInTheTray) {
  SessionState s = Loaded({List({App("dock.app")}), List({App("page.one"), App("page.two")})});
  s.apps_unknown = true;
  s.names = {{"page.two", "Second"}};
  s.working.pop_back();
  // page.one has no entry in `names`, so its expected name is computed with model::AppName.
  // dock.app is still placed and must not appear.
  EXPECT_EQ(StateJSONLocked(s, {})["unplaced"],
            json({{{"bundle", "page.one"}, {"name", model::AppName("page.one")}},
                  {{"bundle", "page.two"}, {"name", "Second"}}}));
  s.apps_unknown = false;
  // With the flag off, the empty `apps` counts as a known listing that names nothing, so the
  // dropped apps are no longer offered and the field is null.
  EXPECT_TRUE(StateJSONLocked(s, {})["unplaced"].is_null());
}

TEST(StateViewTest, EmptySessionAndOddEntriesStillDraw) {
  // Two forms of nothing are held apart here: `lists` and `changed` are empty arrays, while
  // `unplaced`, `pinned` and `last_verify` are null.
  json empty = StateJSONLocked(SessionState{}, {});
  EXPECT_EQ(empty["lists"], json::array());
  EXPECT_EQ(empty["changed"], json::array());
  EXPECT_FALSE(empty["dirty"]);
  EXPECT_TRUE(empty["unplaced"].is_null());
  EXPECT_TRUE(empty["pinned"].is_null());
  EXPECT_TRUE(empty["last_verify"].is_null());
  EXPECT_EQ(empty["metrics"]["homeScreenIconColumns"], 4);

  json doc = StateJSONLocked(Loaded({List({}), Value("not a list")}), {});
  // An entry that is not a list keeps its place and index, with no tiles and the `unreadable`
  // flag, so the numbering of the lists is not disturbed.
  EXPECT_EQ(doc["lists"][1], json({{"index", 1}, {"is_dock", false}, {"tiles", json::array()}, {"unreadable", true}}));
  EXPECT_EQ(doc["lists"][0]["is_dock"], true);
}

TEST(StateViewTest, DisplayNamePrefersTheInstalledName) {
  std::map<std::string, std::string> installed = {{"com.example.tool", "Tool Deluxe"}, {"com.example.blank", ""}};
  // The namer holds a reference to the map, so the map has to be a named variable that lives at
  // least as long.
  TileNamer namer(installed);
  EXPECT_EQ(namer.displayName("com.example.tool"), "Tool Deluxe");
  // An empty installed name counts as none, and the last part of the bundle is used.
  EXPECT_EQ(namer.displayName("com.example.blank"), "Blank");
  EXPECT_EQ(namer.displayName("com.example.photo_editor"), "Photo Editor");
}

TEST(StudioStateTest, PinsComeFromThePreferencesAndNamesAreEscapedOnTheWayOut) {
  // mkdtemp replaces the X's in place, so the template must be a writable array, not a pointer to
  // a literal.
  char dir_template[] = "/tmp/corvane-state-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  auto store = std::make_shared<store::Store>(dir);
  ASSERT_TRUE(store->SavePrefs(true, {}, {"com.example.pinned"}));
  auto studio = Studio::New(store);
  ASSERT_TRUE(studio);
  (*studio)->WithState([](SessionState& s) {
    s.baseline = {List({Folder("<b>Fun & games</b>", {List({App("a")})})})};
    s.working = s.baseline;
  });
  json doc = (*studio)->StateJSON();
  EXPECT_EQ(doc["pinned"], json({"com.example.pinned"}));
  std::string encoded = (*studio)->StateText();
  EXPECT_NE(encoded.find(R"("name":"\u003cb\u003eFun \u0026 games\u003c/b\u003e")"), std::string::npos);
  std::filesystem::remove_all(dir);
}

class StateViewHttpTest : public testing::SessionHttpTest {};

// Every tile id of `view` names the list it is drawn in.
void ExpectIdsCarryTheirList(const json& view) {
  for (const json& list : view["lists"]) {
    // Fits only layouts of apps and folders, since widget ids begin with "w" and those of other
    // items with "x". The closing dot keeps list 1 from accepting an id of list 10.
    std::string prefix = "t" + std::to_string(list["index"].get<int>()) + ".";
    for (const json& tile : list["tiles"]) EXPECT_TRUE(tile["id"].get<std::string>().starts_with(prefix)) << tile;
  }
}

// The view keeps each list's tiles between builds; a page that moved holds
// the same content at another index, and its tiles must be named anew, or
// an edit would move the app that used to be there.
TEST_F(StateViewHttpTest, APageMovedBeforeAnotherGivesIdsThatMoveTheIntendedApp) {
  Load({List({App("d.one")}), List({App("p1.a"), App("p1.b")}), List({App("p2.a")}),
        List({App("p3.a"), App("p3.b")})});
  // This first view has list 3's tiles built under index 3. The move below then brings the same
  // content to index 1, where reusing that text would give the old ids.
  json before = Post("/api/state", json::object());
  ASSERT_EQ(before["lists"][3]["tiles"][1]["id"], "t3.1");

  json moved = Post("/api/pages/move", {{"from", 3}, {"to", 1}, {"rev", Rev()}});
  ASSERT_EQ(moved["ok"], true) << moved.value("error", "");
  ExpectIdsCarryTheirList(moved["state"]);
  const json& tile = moved["state"]["lists"][1]["tiles"][1];
  ASSERT_EQ(tile["bundle"], "p3.b");
  // One page moved, not three rearranged.
  EXPECT_EQ(moved["state"]["changed"], json({1}));
  EXPECT_EQ(moved["state"]["changes"], json::array({Record({{"list", 1}, {"was", 3}, {"moved", true}})}));

  // The id is now t1.1. The old t3.1 would point at entry 1 of the former page 2, which holds just
  // p2.a. An `at` of -1 puts the app at the end, behind p2.a.
  json edited = Post("/api/edit", {{"op", "move"}, {"from", tile["id"]}, {"list", 3}, {"at", -1}, {"rev", moved["rev"]}});
  ASSERT_EQ(edited["ok"], true) << edited.value("error", "");
  ExpectIdsCarryTheirList(edited["state"]);
  EXPECT_EQ(Working(), (model::Layout{List({App("d.one")}), List({App("p3.a")}), List({App("p1.a"), App("p1.b")}),
                                      List({App("p2.a"), App("p3.b")})}));
  // The page back in its place compares as unchanged again, from the cache.
  json back = Post("/api/undo", {{"rev", edited["rev"]}});
  // The first undo took back the app's move and this one takes back the page's, each sending the
  // revision from the answer before it.
  back = Post("/api/undo", {{"rev", back["rev"]}});
  EXPECT_EQ(back["state"]["changed"], json::array());
  EXPECT_EQ(back["state"]["dirty"], false);
}

// The page list's marks, the changes panel and the review's page numbers
// come from one matching of the pages, so they cannot disagree.
TEST_F(StateViewHttpTest, TheMarksThePanelAndTheReviewAgree) {
  Load({List({App("d")}), List({App("one.alpha"), App("one.beta")}), List({App("two.gamma")}),
        List({App("three.delta")}), List({App("four.epsilon")})});
  // The removal leaves d, one, three, four, and the move makes that d, four, one, three, so the
  // added page gets index 4. That is why "t2.1" below means one.beta.
  ASSERT_EQ(Post("/api/pages/remove", {{"index", 2}, {"force", true}})["ok"], true);
  ASSERT_EQ(Post("/api/pages/move", {{"from", 3}, {"to", 1}})["ok"], true);
  json added = Post("/api/pages/add", json::object());
  ASSERT_EQ(added["index"], 4);
  json edited = Post("/api/edit", {{"op", "move"}, {"from", "t2.1"}, {"list", 4}, {"at", -1}, {"rev", Rev()}});
  ASSERT_EQ(edited["ok"], true) << edited.value("error", "");

  json state = Post("/api/state", json::object());
  // The page "three" sits at index 3 before and after, so it has no record. The page "one" went
  // from 1 to 2 without being called moved, since the page put ahead of it explains the shift. The
  // removed page is listed after the record of the phone's page 1, which preceded it.
  EXPECT_EQ(state["changes"], json::array({Record({{"list", 1}, {"was", 4}, {"moved", true}}),
                                           Record({{"list", 2}, {"was", 1}, {"out", {"Beta"}}}),
                                           Record({{"was", 2}, {"removed_page", true}, {"out", {"Gamma"}}}),
                                           Record({{"list", 4}, {"added_page", true}, {"in", {"Beta"}}})}));
  EXPECT_EQ(state["changed"], json::array({1, 2, 4}));
  json review = Post("/api/apply", {{"dry_run", true}, {"allow_unplaced", true}});
  ASSERT_EQ(review["ok"], true) << review.dump();
  // Two numberings meet here: `pages` holds working indices, while `removed_pages` holds the
  // phone's index, the only one a deleted page has.
  EXPECT_EQ(review["pages"], state["changed"]);
  EXPECT_EQ(review["removed_pages"], json::array({2}));
}

}  // namespace
}  // namespace corvane::server
