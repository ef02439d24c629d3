// `/api/edit`, `/api/undo` and `/api/redo` over real HTTP on loopback,
// and the commit steps they share.

#include "server/edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "model/ops.h"
#include "model/test_items.h"
#include "model/widgets.h"
#include "server/handler.h"
#include "server/http_server.h"
#include "server/test_http.h"
#include "server/test_session.h"
#include "store/test_folder.h"

namespace corvane::server {
namespace {

using json = nlohmann::json;
using model::Layout;
using model::testing::App;
using model::testing::Dict;
using model::testing::Folder;
using model::testing::List;
using plist::Value;
using testing::Exchange;
using testing::RawReply;
using testing::RequestBytes;
using testing::History;

// The expected sentences are spelled out here and compared whole, so a change of wording in the
// server must be repeated in this list.
constexpr const char* kStale =
    "The layout changed while you were working, so it has been reloaded. Please try that again.";
constexpr const char* kUnknownOp =
    "Corvane did not recognize that change. Please reload the editor, and then try again.";
constexpr const char* kNoRev =
    "The request did not say which version of the layout it was based on. Please try again.";
constexpr const char* kNotUnderstood = "The request could not be understood. Please try again.";
constexpr const char* kNotLoaded = "Your layout has not been loaded yet. Please wait a moment and try again.";
constexpr const char* kDockFull = "The dock is full. Move an icon out of the dock first.";
constexpr const char* kOnlyTiles =
    "Only apps and folders can be moved together. Widgets need to be moved one at a time.";

Value Widget(const char* size) { return Dict({{"gridSize", Value(size)}, {"widgetIdentifier", Value("w")}}); }

// `count` apps named prefix0, prefix1, ...
Value Apps(const std::string& prefix, int count) {
  plist::Array items;
  for (int i = 0; i < count; ++i) items.push_back(App(prefix + std::to_string(i)));
  return Value(std::move(items));
}

// One list as short names: the bundle of an app, "F:" and the name of a
// folder with its members after "=", "W:" and the size of a widget.
std::vector<std::string> Names(const Layout& layout, int list) {
  // Gives tests one short string per item to compare. A folder F with m0 and m1 reads
  // "F:F=m0,m1,", with a comma after each member, the last one too. `at` throws when the list does
  // not exist.
  std::vector<std::string> out;
  for (const Value& item : *layout.at(list).array()) {
    if (model::IsFolder(item)) {
      std::string text = "F:" + model::str(item, "displayName") + "=";
      for (const Value& m : model::FolderMembers(item)) text += model::BundleOf(m) + ",";
      out.push_back(text);
    } else if (model::IsWidget(item)) {
      out.push_back("W:" + model::WidgetSize(item));
    } else {
      out.push_back(model::BundleOf(item));
    }
  }
  return out;
}
using Strings = std::vector<std::string>;

// A session served over real HTTP on a free loopback port, loaded with a
// layout of the test's choosing.
class EditHttpTest : public testing::SessionHttpTest {
 protected:
  // Dock of three apps; page 1 a0..a5; page 2 full of 24 apps; page 3 a
  // folder holding only "solo" and 23 apps: a full page.
  static Layout Standard() {
    // The folder goes in front, so c0 sits at slot 1 and c4 at slot 5. Folder and apps take one
    // cell each: 1 + 23 = 24.
    Value page3 = Apps("c", 23);
    page3.array()->insert(page3.array()->begin(), Folder("Solo", {List({App("solo")})}));
    return {Apps("d", 3), Apps("a", 6), Apps("b", 24), page3};
  }

  // An edit based on the session's current revision.
  json Edit(json body) const {
    // The revision is filled in only when the test gives none, so a test can send an old one on
    // purpose.
    if (!body.contains("rev")) body["rev"] = Rev();
    return PostRaw("/api/edit", body.dump());
  }
  json Undo() const { return PostRaw("/api/undo", ""); }
  json Redo() const { return PostRaw("/api/redo", ""); }
};

// A committed edit answers ok with the new rev and the state drawn at it.
void ExpectCommitted(const json& answer, int64_t rev) {
  // `value` with a default turns a missing "ok" into a plain failure, and the server's own error
  // text is printed with it.
  EXPECT_EQ(answer.value("ok", false), true) << answer.value("error", "");
  EXPECT_EQ(answer["rev"], rev);
  // An ASSERT, because the next line indexes into "state". It leaves only this helper; the calling
  // test runs on.
  ASSERT_TRUE(answer.contains("state"));
  EXPECT_EQ(answer["state"]["rev"], rev);
  EXPECT_FALSE(answer.contains("error"));
}

// A refusal inside the edit step: the sentence and the unchanged rev, no
// state.
void ExpectRefusedInStep(const json& answer, const std::string& error, int64_t rev) {
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer.value("error", ""), error);
  EXPECT_EQ(answer["rev"], rev);
  // Neither "state" nor "stale" may appear: the client's revision was current, so its picture of
  // the layout still holds.
  EXPECT_FALSE(answer.contains("state"));
  EXPECT_FALSE(answer.contains("stale"));
}

// A refusal before the edit step: no rev and no state.
void ExpectRefusedEarly(const json& answer, const std::string& error) {
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer.value("error", ""), error);
  // The missing "rev" is what tells this refusal from one made inside the step.
  EXPECT_FALSE(answer.contains("rev"));
  EXPECT_FALSE(answer.contains("state"));
}

TEST_F(EditHttpTest, MovePositionsCountAfterRemoval) {
  struct Case {
    const char* label;
    json body;
    Strings page1;
  } cases[] = {
      {"forward onto to", {{"from", "t1.2"}, {"to", "t1.5"}}, {"a0", "a1", "a3", "a4", "a2", "a5"}},
      {"backward onto to", {{"from", "t1.4"}, {"to", "t1.1"}}, {"a0", "a4", "a1", "a2", "a3", "a5"}},
      {"at -1 is the end", {{"from", "t1.0"}, {"list", 1}, {"at", -1}}, {"a1", "a2", "a3", "a4", "a5", "a0"}},
      {"at past the end", {{"from", "t1.0"}, {"list", 1}, {"at", 99}}, {"a1", "a2", "a3", "a4", "a5", "a0"}},
      {"one past the end", {{"from", "t1.1"}, {"list", 1}, {"at", 6}}, {"a0", "a2", "a3", "a4", "a5", "a1"}},
      {"onto its own place", {{"from", "t1.3"}, {"to", "t1.3"}}, {"a0", "a1", "a2", "a3", "a4", "a5"}},
  };
  // `c` is not const because the operation name is added to its body below. The revision is read
  // after Load, as loading a layout does not set it back to 0.
  for (auto& c : cases) {
    Load(Standard());
    int64_t rev = Rev();
    c.body["op"] = "move";
    json answer = Edit(c.body);
    ExpectCommitted(answer, rev + 1);
    EXPECT_EQ(Names(Working(), 1), c.page1) << c.label;
  }
  // Into the dock before its first app.
  Load(Standard());
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t1.0"}, {"to", "t0.0"}}), Rev() + 1);
  EXPECT_EQ(Names(Working(), 0), (Strings{"a0", "d0", "d1", "d2"}));
}

TEST_F(EditHttpTest, MoveRefusesFullListsAndMissingItems) {
  Load(Standard());
  const std::string page3_full = "Page 3 is full. Make room on that page first, or choose a different page.";
  ExpectRefusedInStep(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 3}, {"at", 0}}), page3_full, 0);
  // Page 8 does not exist. The sentence is the one for a full page, in line with freeCells, which
  // finds no free cells in a missing list.
  ExpectRefusedInStep(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 8}, {"at", 0}}),
                      "Page 8 is full. Make room on that page first, or choose a different page.", 0);
  // A missing source is told apart: an empty slot on an existing page gets this sentence, a
  // missing page the one below.
  ExpectRefusedInStep(Edit({{"op", "move"}, {"from", "t1.9"}, {"list", 1}}),
                      "That icon could not be found on the page. Please try again.", 0);
  ExpectRefusedInStep(Edit({{"op", "move"}, {"from", "t9.0"}, {"list", 1}}),
                      "That page could not be found. Please try again.", 0);
  // "icon" cannot be read as an address at all, so it is refused before the step and the answer
  // carries no revision.
  ExpectRefusedEarly(Edit({{"op", "move"}, {"from", "icon"}, {"list", 1}}),
                     "That icon could not be found in the layout. Please try again.");
  EXPECT_EQ(Working(), Standard());

  // Within the full page the move needs no room.
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t3.5"}, {"list", 3}, {"at", 0}}), 1);
  // Slot 5 is c4, since the folder takes slot 0.
  EXPECT_EQ(Names(Working(), 3).front(), "c4");

  // The dock has one place: the first move fills it, the second is refused.
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 0}}), 2);
  ExpectRefusedInStep(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 0}}), kDockFull, 2);
}

TEST_F(EditHttpTest, MoveOfWidgetsNeedsTheirCells) {
  // Page 2 has 24 - 8 - 8 = 8 free cells, page 3 has 7.
  Load({Apps("d", 1), List({Widget("medium"), Widget("large")}), List({Widget("medium"), Widget("medium")}),
        List({Widget("large"), App("x1"), App("x2")}), List({Widget("small")})});
  // A large widget takes 16 cells, twice what page 2 has left.
  ExpectRefusedInStep(Edit({{"op", "move"}, {"from", "w1.1"}, {"list", 2}}),
                      "Page 2 is full. Make room on that page first, or choose a different page.", 0);
  // A medium widget takes 8 cells, and page 3 has 24 - 16 - 1 - 1 = 6 left.
  ExpectRefusedInStep(Edit({{"op", "move"}, {"from", "w1.0"}, {"list", 3}}),
                      "Page 3 is full. Make room on that page first, or choose a different page.", 0);
  // Exactly 8 cells are free on page 2, and an exact fit is accepted: three medium widgets fill
  // all 24. With no `at`, the widget goes to the end.
  ExpectCommitted(Edit({{"op", "move"}, {"from", "w1.0"}, {"list", 2}}), 1);
  EXPECT_EQ(Names(Working(), 2), (Strings{"W:medium", "W:medium", "W:medium"}));
}

TEST_F(EditHttpTest, EjectRules) {
  // The only member back on its full page takes the folder's place.
  Load(Standard());
  // A `list` of -1 means the folder's own page. The page has 24 of 24 cells taken, so this works
  // only because the emptied folder goes away and frees its cell. The `at` of 5 has no say here.
  ExpectCommitted(Edit({{"op", "eject"}, {"from", "t3.0.0.0"}, {"list", -1}, {"at", 5}}), 1);
  EXPECT_EQ(Names(Working(), 3).front(), "solo");
  // Still 24 items: "solo" has replaced the folder and does not stand beside it.
  EXPECT_EQ(Names(Working(), 3).size(), 24u);

  // To another full page it is refused.
  Load(Standard());
  // The folder would free its cell on page 3, which is no help to page 2. The revision is still 1,
  // as the second Load did not change it.
  ExpectRefusedInStep(Edit({{"op", "eject"}, {"from", "t3.0.0.0"}, {"list", 2}}),
                      "Page 2 is full. Make room on that page first, or choose a different page.", 1);

  // Without `list` it goes to the dock.
  Load({Apps("d", 2), List({Folder("F", {List({App("m0"), App("m1")})})})});
  ExpectCommitted(Edit({{"op", "eject"}, {"from", "t1.0.0.1"}, {"at", 0}}), 2);
  EXPECT_EQ(Names(Working(), 0), (Strings{"m1", "d0", "d1"}));
  // A folder left with one member stays a folder; it is not dissolved.
  EXPECT_EQ(Names(Working(), 1), (Strings{"F:F=m0,"}));

  // The last member put back on its own list takes the folder's place,
  // whatever `at` says.
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t0.0"}, {"list", 1}}), 3);
  // Page 1 is now the folder followed by m1. Had the `at` of -1 been followed, m0 would come last;
  // instead it stands first, in the folder's place.
  ExpectCommitted(Edit({{"op", "eject"}, {"from", "t1.0.0.0"}, {"list", 1}, {"at", -1}}), 4);
  EXPECT_EQ(Names(Working(), 1), (Strings{"m0", "m1"}));

  // Members are looked up after the revision check, inside the step.
  ExpectRefusedInStep(Edit({{"op", "eject"}, {"from", "t1.5.0.0"}}),
                      "That folder could not be found. Please try again.", 4);
  // Two numbers name a tile; a member needs four, so this is refused as a member that cannot be
  // found.
  ExpectRefusedInStep(Edit({{"op", "eject"}, {"from", "t1.0"}}),
                      "That app could not be found in the folder. Please try again.", 4);
  // A member named in another tab's revision is stale, not missing.
  json stale = Edit({{"op", "eject"}, {"from", "t1.5.0.0"}, {"rev", 3}});
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(stale["error"], kStale);
}

TEST_F(EditHttpTest, PlaceAndFolderOperations) {
  Load({Apps("d", 4), List({App("a0"), App("a1"), App("a2"), Folder("F", {List({App("m0"), App("m1")})})}),
        Apps("b", 24)});
  // The apps named tray1 to tray3 are on no page at the start, so each one adds an item and needs
  // room where it lands.
  ExpectRefusedInStep(Edit({{"op", "place"}, {"app", "tray1"}, {"list", 0}}), kDockFull, 0);
  ExpectRefusedInStep(Edit({{"op", "place"}, {"app", "tray1"}, {"list", 2}}),
                      "Page 2 is full. Make room on that page first, or choose a different page.", 0);
  // Page 1 has free cells, so the refusal can only come from a1 being on a page already.
  ExpectRefusedInStep(Edit({{"op", "place"}, {"app", "a1"}, {"list", 1}}), "That app is already on a page.", 0);
  ExpectCommitted(Edit({{"op", "place"}, {"app", "tray1"}, {"to", "t1.1"}}), 1);
  EXPECT_EQ(Names(Working(), 1), (Strings{"a0", "tray1", "a1", "a2", "F:F=m0,m1,"}));

  // An empty name is generated; a given one is trimmed.
  json unnamed = Edit({{"op", "new_folder"}, {"from", "t1.0"}, {"into", "t1.2"}, {"name", "   "}});
  // `into` counts slots before the dragged app leaves: t1.2 is a1, although the new folder ends up
  // at slot 1. The app dropped on comes first, the dragged one second.
  ExpectCommitted(unnamed, 2);
  EXPECT_EQ(unnamed["name"], "New Folder");
  EXPECT_EQ(Names(Working(), 1), (Strings{"tray1", "F:New Folder=a1,a0,", "a2", "F:F=m0,m1,"}));
  // tray2 comes from outside the layout, so no slot shifts and the folder stays at slot 2, where
  // a2 was.
  json named = Edit({{"op", "new_folder"}, {"app", "tray2"}, {"into", "t1.2"}, {"name", "  Games \n"}});
  ExpectCommitted(named, 3);
  EXPECT_EQ(named["name"], "Games");
  EXPECT_EQ(Names(Working(), 1), (Strings{"tray1", "F:New Folder=a1,a0,", "F:Games=a2,tray2,", "F:F=m0,m1,"}));

  // Taking tray1 from slot 0 moves the three folders down by one, so F is t1.3 here and t1.2 in
  // the next edit.
  ExpectCommitted(Edit({{"op", "into_folder"}, {"from", "t1.0"}, {"into", "t1.3"}}), 4);
  ExpectCommitted(Edit({{"op", "into_folder"}, {"app", "tray3"}, {"into", "t1.2"}}), 5);
  EXPECT_EQ(Names(Working(), 1), (Strings{"F:New Folder=a1,a0,", "F:Games=a2,tray2,", "F:F=m0,m1,tray1,tray3,"}));
  ExpectRefusedInStep(Edit({{"op", "into_folder"}, {"from", "t1.0"}, {"into", "t1.2"}}),
                      "A folder cannot go inside another folder.", 5);

  ExpectCommitted(Edit({{"op", "member_move"}, {"from", "t1.2.0.3"}, {"at", 0}}), 6);
  EXPECT_EQ(Names(Working(), 1).back(), "F:F=tray3,m0,m1,tray1,");
  // The folder has four members, with indexes 0 to 3, so 4 is the first one past the end.
  ExpectRefusedInStep(Edit({{"op", "member_move"}, {"from", "t1.2.0.4"}, {"at", 0}}),
                      "That app could not be found in the folder. Please try again.", 6);
  // With neither `from` nor `app` there is an empty address to read, and that is refused before
  // the step.
  ExpectRefusedEarly(Edit({{"op", "new_folder"}, {"into", "t1.2"}}),
                     "That icon could not be found in the layout. Please try again.");
}

TEST_F(EditHttpTest, MoveManyLandsTogetherInLayoutOrder) {
  Load({Apps("d", 1), Apps("a", 6), Apps("b", 3)});
  // Duplicates count once; `many` order does not matter.
  ExpectCommitted(Edit({{"op", "move_many"}, {"many", {"t2.1", "t1.4", "t1.1", "t1.4"}}, {"to", "t1.3"}}), 1);
  // The target is a3, and the group lands in front of it. a1 and a4 come before b1 because page 1
  // comes before page 2, though the request named b1 first.
  EXPECT_EQ(Names(Working(), 1), (Strings{"a0", "a2", "a1", "a4", "b1", "a3", "a5"}));
  EXPECT_EQ(Names(Working(), 2), (Strings{"b0", "b2"}));

  // Three apps to a dock with two free places.
  Load({Apps("d", 2), Apps("a", 6)});
  // The dock has 4 - 2 = 2 free places for three apps. It is all or nothing: the two that would
  // fit stay where they are as well.
  ExpectRefusedInStep(Edit({{"op", "move_many"}, {"many", {"t1.0", "t1.1", "t1.2"}}, {"list", 0}}),
                      "The dock does not have room for 3 more icons. Move some icons out of the dock first.", 1);
  EXPECT_EQ(Working(), (Layout{Apps("d", 2), Apps("a", 6)}));
  Load({Apps("d", 1), Apps("a", 3), List({Widget("large"), Widget("medium")})});
  // A large and a medium widget take 16 + 8 = 24 cells, so not even one app fits. The count is put
  // into the sentence as it is, also for 1.
  ExpectRefusedInStep(Edit({{"op", "move_many"}, {"many", {"t1.0"}}, {"list", 2}}),
                      "Page 2 does not have room for 1 more icons. Make room on that page first, or choose a "
                      "different page.",
                      1);

  ExpectRefusedEarly(Edit({{"op", "move_many"}, {"many", json::array()}, {"list", 1}}),
                     "No apps are selected. Select the apps you want to move, and then try again.");
  // One unreadable address refuses the whole request, although t1.0 alone would be fine.
  ExpectRefusedEarly(Edit({{"op", "move_many"}, {"many", {"t1.0", "bad"}}, {"list", 1}}),
                     "That icon could not be found in the layout. Please try again.");
  // Unlike a single move, which calls a missing page full, move_many reports that the page could
  // not be found.
  ExpectRefusedInStep(Edit({{"op", "move_many"}, {"many", {"t1.0"}}, {"list", 7}}),
                      "That page could not be found. Please try again.", 1);
}

// Two edits and one undo leave one entry in each stack. That matters for the redo stack above all:
// a commit empties it, so a refusal that took the commit path would show.
TEST_F(EditHttpTest, FailedEditsLeaveNoTrace) {
  Load({Apps("d", 1), List({App("a0"), App("a1"), Widget("small"), App("a3"), App("a4")}), Apps("b", 2)});
  // Both stacks hold something before the failures.
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}}), 1);
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}}), 2);
  ASSERT_EQ(Undo()["ok"], true);
  const History before = Snapshot();
  ASSERT_EQ(before.undo.size(), 1u);
  ASSERT_EQ(before.redo.size(), 1u);

  // At this point page 1 reads a1, the small widget, a3, a4, a0, so w1.1 is the widget and t1.9
  // names nothing.
  struct Case {
    const char* label;
    json body;
    const char* error;
  } cases[] = {
      // The apps after the widget are already out when the widget is met.
      {"widget among apps", {{"op", "move_many"}, {"many", {"t1.0", "w1.1", "t1.3", "t1.4"}}, {"list", 2}},
       kOnlyTiles},
      {"no item at an address", {{"op", "move_many"}, {"many", {"t1.0", "t1.9"}}, {"list", 2}}, kOnlyTiles},
      {"primitive refusal", {{"op", "new_folder"}, {"from", "t1.0"}, {"into", "w1.1"}},
       "Only apps can be put together in a folder. Folders and widgets cannot."},
  };
  for (const Case& c : cases) {
    // The whole snapshot is compared, with layout, revision and both stacks, so an edit that stops
    // halfway cannot leave a part of its work behind.
    ExpectRefusedInStep(Edit(c.body), c.error, before.rev);
    EXPECT_TRUE(Snapshot() == before) << c.label;
  }
}

// The bodies are raw strings sent through PostRaw, because Edit would add a revision and could not
// send broken JSON. 4294967296 is 2 to the power of 32, too large for a 32-bit integer.
TEST_F(EditHttpTest, RequestRefusalsBeforeTheEditStep) {
  Load(Standard());
  struct Case {
    const char* label;
    std::string body;
    const char* error;
  } cases[] = {
      {"not JSON", "{op", kNotUnderstood},
      {"not an object", "[1]", kNotUnderstood},
      {"rev of another type", R"({"op":"move","rev":"0"})", kNotUnderstood},
      {"many of numbers", R"({"op":"move_many","rev":0,"many":[1]})", kNotUnderstood},
      {"list out of range", R"({"op":"move","rev":0,"list":4294967296})", kNotUnderstood},
      {"no rev", R"({"op":"move","from":"t1.0","list":1})", kNoRev},
      {"null rev", R"({"op":"move","rev":null,"from":"t1.0"})", kNoRev},
      {"negative rev", R"({"op":"move","rev":-1})", kNoRev},
      {"unknown op", R"({"op":"shuffle","rev":0})", kUnknownOp},
      {"empty op", R"({"rev":0})", kUnknownOp},
      {"gather without a name", R"({"op":"gather","rev":0,"apps":["a","b"],"list":1,"name":" "})",
       "Please give the folder a name."},
      {"ungroup of an unreadable address", R"({"op":"ungroup","rev":0,"from":"q1"})",
       "That icon could not be found in the layout. Please try again."},
  };
  for (const Case& c : cases) {
    json answer = PostRaw("/api/edit", c.body);
    EXPECT_EQ(answer["ok"], false) << c.label;
    EXPECT_EQ(answer.value("error", ""), c.error) << c.label;
    EXPECT_FALSE(answer.contains("rev")) << c.label;
  }
  // Checked once after all cases: had one of them been committed, the revision would have moved.
  EXPECT_EQ(Rev(), 0);
  EXPECT_EQ(Working(), Standard());

  // Keys match without regard to case; unknown keys and nulls are ignored.
  json answer = PostRaw("/api/edit", R"({"OP":"move","Rev":0,"FROM":"t1.0","to":null,"List":1,"extra":[{}]})");
  // The null `to` counts as not given, so `list` decides and a0 goes to the end of page 1.
  ExpectCommitted(answer, 1);
  EXPECT_EQ(Names(Working(), 1).back(), "a0");
}

TEST_F(EditHttpTest, StaleRevisionAnswersWithCurrentState) {
  Load(Standard());
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}, {"rev", 0}}), 1);
  const History before = Snapshot();
  // Revision 0 is behind the session and 5 is ahead of it. Both are stale, as the check is for
  // equality and not for order.
  for (int64_t old : {0, 5}) {
    json answer = Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}, {"rev", old}});
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["stale"], true);
    EXPECT_EQ(answer["error"], kStale);
    EXPECT_EQ(answer["rev"], 1);
    // Other than a refusal inside the step, a stale answer carries the current state, so that the
    // client can redraw and try again.
    ASSERT_TRUE(answer.contains("state"));
    EXPECT_EQ(answer["state"]["rev"], 1);
    EXPECT_EQ(answer["state"]["undo"], 1);
    EXPECT_TRUE(Snapshot() == before);
  }
}

TEST_F(EditHttpTest, NothingLoadedYet) {
  ExpectRefusedEarly(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}}), kNotLoaded);
  // Undo needs no loaded layout to answer: it finds its stack empty and still sends the revision
  // and the state.
  json undo = Undo();
  EXPECT_EQ(undo["error"], "There is nothing to undo.");
  EXPECT_EQ(undo["rev"], 0);
  EXPECT_TRUE(undo.contains("state"));
}

// One edit more than the history holds, so the starting layout drops out and cannot be reached by
// undo.
TEST_F(EditHttpTest, HistoryKeepsSixtyUndoSteps) {
  Load(Standard());
  for (int i = 0; i < 61; ++i) {
    ASSERT_EQ(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}})["ok"], true) << i;
  }
  ASSERT_EQ(Rev(), 61);
  // The oldest kept entry is the layout after the first edit.
  Layout after_first = Standard();
  // Repeats the first edit on a copy without the server: the tile at list 1, slot 0 goes to the
  // end of list 1.
  ASSERT_TRUE(model::MoveTile(after_first, 1, 0, 1, -1));
  for (int i = 0; i < 60; ++i) {
    json answer = Undo();
    ASSERT_EQ(answer["ok"], true) << i;
    // An undo raises the revision and does not bring an old one back: after 61 edits the first
    // undo answers 62.
    EXPECT_EQ(answer["rev"], 62 + i);
    EXPECT_EQ(answer["undo"], 59 - i);
    EXPECT_EQ(answer["redo"], i + 1);
    EXPECT_EQ(answer["state"]["rev"], 62 + i);
  }
  EXPECT_EQ(Working(), after_first);
  json none = Undo();
  EXPECT_EQ(none["ok"], false);
  EXPECT_EQ(none["error"], "There is nothing to undo.");
  // 61 edits and 60 undos make 121; the undo that found nothing does not count.
  EXPECT_EQ(none["rev"], 121);
  EXPECT_EQ(none["state"]["redo"], 60);
}

TEST_F(EditHttpTest, UndoRedoRoundTripAndNewEditEmptiesRedo) {
  Load(Standard());
  ASSERT_EQ(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}})["ok"], true);
  const Layout one = Working();
  ASSERT_EQ(Edit({{"op", "move"}, {"from", "t1.0"}, {"list", 1}})["ok"], true);
  const Layout two = Working();

  ASSERT_EQ(Undo()["ok"], true);
  ASSERT_EQ(Undo()["ok"], true);
  EXPECT_EQ(Working(), Standard());
  json redo = Redo();
  EXPECT_EQ(redo["ok"], true);
  // Two edits and two undos make 4, and the redo makes 5. Every step that changes the layout gets
  // a new revision.
  EXPECT_EQ(redo["rev"], 5);
  EXPECT_EQ(redo["undo"], 1);
  EXPECT_EQ(redo["redo"], 1);
  EXPECT_EQ(Working(), one);
  ASSERT_EQ(Redo()["ok"], true);
  EXPECT_EQ(Working(), two);

  ASSERT_EQ(Undo()["ok"], true);
  ASSERT_EQ(Undo()["ok"], true);
  // The redo, two undos and this edit take the revision from 5 to 9. Both undone edits are on the
  // redo stack at this moment, and the new edit must clear them.
  ExpectCommitted(Edit({{"op", "move"}, {"from", "t2.0"}, {"list", 2}}), 9);
  json none = Redo();
  EXPECT_EQ(none["ok"], false);
  EXPECT_EQ(none["error"], "There is nothing to redo.");
  EXPECT_EQ(none["rev"], 9);
  EXPECT_EQ(none["state"]["redo"], 0);
  // Only the edit just made can be undone, since the two before it were taken back.
  EXPECT_EQ(none["state"]["undo"], 1);
}

// Four clients race with revisions that soon grow old. Each request must end as one commit or one
// stale answer, and the revision must count exactly the commits.
TEST_F(EditHttpTest, ConcurrentEditsCommitOnceEachUnderTheRevisionCheck) {
  Load(Standard());
  constexpr int kThreads = 4;
  constexpr int kAttempts = 80;
  std::atomic<int> commits{0};
  std::atomic<int> stale{0};
  std::atomic<int> other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The counters are shared by
    // reference and are atomic; the threads are joined before they go out of scope.
    threads.emplace_back([&, t] {
      int64_t seen = 0;
      for (int i = 0; i < kAttempts; ++i) {
        // The slots 0 to 3 always exist on a page of six apps, and a move within the page needs no
        // room, so the revision check is the only thing that can refuse.
        json body = {{"op", "move"}, {"from", "t1." + std::to_string(t)}, {"list", 1}, {"rev", seen}};
        json answer = PostRaw("/api/edit", body.dump());
        if (answer.value("ok", false)) {
          ++commits;
        } else if (answer.value("stale", false)) {
          ++stale;
        } else {
          ++other;
        }
        // Commits and stale answers both carry the current revision; taking it over gives the next
        // attempt a chance to succeed.
        if (answer.contains("rev")) seen = answer["rev"].get<int64_t>();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(commits + stale, kThreads * kAttempts);
  // The first request to be handled matches revision 0, so at least one commit is certain.
  EXPECT_GT(commits.load(), 0);
  History after = Snapshot();
  EXPECT_EQ(after.rev, commits.load());
  EXPECT_EQ(after.undo.size(), std::min<size_t>(kMaxUndo, static_cast<size_t>(commits.load())));
  EXPECT_TRUE(after.redo.empty());
  // Moves only reorder the page; another number would mean an app lost or doubled by edits that
  // overlapped.
  EXPECT_EQ(Names(after.working, 1).size(), 6u);
}

// The one commit path, called directly: the outcome decides commit,
// rollback or neither; an apply under way and a stale rev come first.
TEST(StudioChangeTest, CommitsRollsBackOrSkips) {
  auto made = Studio::New();
  ASSERT_TRUE(made);
  Studio& studio = **made;
  // The operation would commit, but without a layout it is refused first, and the answer has
  // neither revision nor state.
  json refused = studio.Change(std::nullopt, [](SessionState&) { return ChangeOutcome::Committed(); });
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", kNotLoaded}}));

  const Layout start = {Apps("d", 1), Apps("a", 3)};
  studio.WithState([&](SessionState& s) {
    s.working = start;
    // The redo entry is there to be watched: it must survive each outcome but a commit, which has
    // to clear it.
    s.redo.push_back(start);
  });
  // The layout is changed before the outcome is returned, so a refusal leaves the layout as it was
  // only if Change rolls it back.
  auto drop_first = [](ChangeOutcome outcome) {
    return [outcome](SessionState& s) {
      s.working[1].array()->erase(s.working[1].array()->begin());
      return outcome;
    };
  };
  auto history = [&] {
    return studio.WithState([](const SessionState& s) { return History{s.working, s.rev, s.undo, s.redo}; });
  };

  const History initial = history();
  // The extra field of the outcome is merged into the answer beside the error, and the revision
  // stays 0.
  json failed = studio.Change(0, drop_first(ChangeOutcome::Refused("no", {{"x", 1}})));
  EXPECT_EQ(failed, (json{{"ok", false}, {"error", "no"}, {"x", 1}, {"rev", 0}}));
  EXPECT_TRUE(history() == initial);

  // Unchanged counts as success and sends the state, but it adds no undo entry and keeps both the
  // revision and the redo stack.
  json skipped = ExpandRaw(studio.Change(0, [](SessionState&) { return ChangeOutcome::Unchanged(); }));
  EXPECT_EQ(skipped["ok"], true);
  EXPECT_EQ(skipped["rev"], 0);
  EXPECT_EQ(skipped["state"]["rev"], 0);
  EXPECT_TRUE(history() == initial);

  // Revision 5 does not match 0, so the operation must not leave its mark: both apps and stacks
  // are as before.
  json stale = ExpandRaw(studio.Change(5, drop_first(ChangeOutcome::Committed())));
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(stale["error"], kStale);
  EXPECT_EQ(stale["state"]["rev"], 0);
  EXPECT_TRUE(history() == initial);

  studio.WithState([](SessionState& s) { s.applying = true; });
  // Revision 0 is current here, so the refusal comes from the `applying` flag alone. Undo goes
  // through the same check.
  json busy = ExpandRaw(studio.Change(0, drop_first(ChangeOutcome::Committed())));
  EXPECT_EQ(busy["busy"], true);
  EXPECT_EQ(busy["error"], "Corvane is writing to your iPhone. Try again in a moment.");
  EXPECT_EQ(busy["state"]["rev"], 0);
  EXPECT_EQ(studio.Undo(std::nullopt)["busy"], true);
  EXPECT_TRUE(history() == initial);
  studio.WithState([](SessionState& s) { s.applying = false; });

  json done = ExpandRaw(studio.Change(0, drop_first(ChangeOutcome::Committed({{"x", 2}}))));
  EXPECT_EQ(done["rev"], 1);
  EXPECT_EQ(done["x"], 2);
  EXPECT_EQ(done["state"]["rev"], 1);
  History after = history();
  EXPECT_EQ(Names(after.working, 1), (Strings{"a1", "a2"}));
  // The undo entry is the layout from before the operation ran, not the one it left behind.
  EXPECT_EQ(after.undo, std::deque<Layout>{start});
  EXPECT_TRUE(after.redo.empty());
}

}  // namespace
}  // namespace corvane::server
