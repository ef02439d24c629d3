// Pages, folders, widgets and stacks over real HTTP on loopback.

#include "server/structure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/compare.h"
#include "model/ops.h"
#include "model/test_items.h"
#include "model/widgets.h"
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
using testing::History;

// Expected wherever a request names a list index that does not exist: page removal, folder
// creation, and both the source and the target of a widget move.
constexpr const char* kNoPage = "That page could not be found. Please try again.";

// The nested `futureKey` stands for data the editor has no use for. Equality checks on a moved or
// copied widget fail if an operation rebuilds the dictionary from known keys alone.
Value Widget(const char* id, const char* size = "small") {
  return Dict({{"elementType", Value("widget")},
               {"gridSize", Value(size)},
               {"widgetIdentifier", Value("com.example.weather.widget")},
               {"uniqueIdentifier", Value(id)},
               {"futureKey", Dict({{"kept", Value(true)}})}});
}

// `selected` is the identifier of one of the `elements`, not a position. The stack's own
// identifier is fixed, so `IDs` reports it as "STACK" in any layout.
Value Stack(std::initializer_list<Value> elements, const char* selected) {
  return Dict({{"iconType", Value("custom")},
               {"gridSize", Value("medium")},
               {"allowsSuggestions", Value(true)},
               {"iconLists", List({})},
               {"elements", List(elements)},
               {"uniqueIdentifier", Value("STACK")},
               {"userSelectedElementIdentifier", Value(selected)}});
}

// Apps by bundle, everything else by its element identifier.
std::vector<std::string> IDs(const Value& list) {
  std::vector<std::string> out;
  // The value must hold an array, because the pointer is dereferenced directly.
  for (const Value& item : *list.array())
    out.push_back(model::IsApp(item) ? model::BundleOf(item) : model::ElementID(item));
  return out;
}

// Keeps the stack's own order, so tests can compare positions as well as membership.
std::vector<std::string> ElementIDs(const Value& stack) {
  std::vector<std::string> out;
  for (const Value& element : model::WidgetElements(stack)) out.push_back(model::ElementID(element));
  return out;
}

// Each test loads a layout, posts JSON to a route and checks the answer together with the session
// behind it. `ExpectRefused` covers requests that must leave no trace, `ExpectOneStep` those that
// must commit exactly once and survive undo and redo. Accepted changes stay in place, so later
// requests in a test address the slots left by earlier ones, and inserting or reordering a step
// can shift what the following ones refer to. Calling `LoadStandard` again starts from the known
// layout.
class StructureTest : public testing::SessionHttpTest {
 protected:
  // Dock; page 1 three apps found elsewhere too; page 2 two widgets and
  // a stack; page 3 one app nowhere else plus an app that is not
  // installed; page 4 two apps nowhere else.
  static Layout Standard() {
    // List 0 is the dock, so page N is list N. The repeats matter to the deletion test: `p1.b` is
    // in the dock, on page 1 and inside the folder on page 3, while `p1.c` is on pages 1 and 3.
    return {List({App("dock.a"), App("p1.b")}),
            List({App("dock.a"), App("p1.b"), App("p1.c")}),
            List({Widget("W1"), Widget("W2", "medium"), Stack({Widget("A"), Widget("B"), Widget("C")}, "B")}),
            List({App("p1.c"), App("solo.app"), App("not.installed"), Folder("Tools", {List({App("p1.b")})})}),
            List({App("zeta.app"), App("alpha.app")})};
  }

  void LoadStandard() {
    Load(Standard());
    // Writes straight into the session under its lock without a commit, so this setup adds no undo
    // step and does not advance `rev`.
    studio_->WithState([](SessionState& s) {
      // `not.installed` is left out on purpose: it sits on page 3, but the deletion test expects
      // it to count neither as a duplicate nor as an orphan.
      for (const char* bundle : {"dock.a", "p1.b", "p1.c", "solo.app", "zeta.app", "alpha.app"})
        s.apps.push_back(device::App{bundle, "", "User", "", ""});
      s.names = {{"solo.app", "Solo"}, {"zeta.app", "Zeta"}, {"alpha.app", "Alpha"}};
    });
  }

  // A refusal leaves everything as it was.
  void ExpectRefused(const std::string& path, const json& body, const std::string& error, bool with_rev) {
    // Taken before the request, so that the comparison at the end covers the session itself and
    // not just what the answer claims.
    const History before = Snapshot();
    json answer = Post(path, body);
    EXPECT_EQ(answer["ok"], false) << path << " " << body;
    EXPECT_EQ(answer.value("error", ""), error) << path << " " << body;
    // Must come before `answer["rev"]` is read: indexing a non-const JSON object inserts a missing
    // key as null, after which `contains` would be true.
    EXPECT_EQ(answer.contains("rev"), with_rev) << path << " " << body;
    if (with_rev) {
      EXPECT_EQ(answer["rev"], before.rev);
    }
    EXPECT_EQ(Snapshot(), before) << path << " " << body;
  }

  // A change commits one undo step, and one undo brings back the layout
  // it started from.
  json ExpectOneStep(const std::string& path, const json& body) {
    const Layout before = Working();
    // Read before the request, since the commit advances the revision by one and the answer must
    // report the new value.
    const int64_t rev = Rev();
    json answer = Post(path, body);
    EXPECT_EQ(answer["ok"], true) << path << " " << body << " " << answer.value("error", "");
    EXPECT_EQ(answer["rev"], rev + 1) << path;
    Layout after = Working();
    // The revision alone cannot prove a change, because a commit advances it whatever the layout
    // holds.
    EXPECT_FALSE(model::SameLayout(after, before)) << path << " changed nothing";
    // The empty body carries no `rev`, so the step is not subject to the stale check.
    EXPECT_EQ(PostRaw("/api/undo", "")["ok"], true);
    EXPECT_TRUE(model::SameLayout(Working(), before)) << path << " was not undone";
    // Redo leaves the change in force, so callers carry on from the changed layout rather than the
    // one they started with.
    EXPECT_EQ(PostRaw("/api/redo", "")["ok"], true);
    EXPECT_EQ(Working(), after) << path << " was not redone";
    return answer;
  }
};

TEST_F(StructureTest, PagesAreAddedAndMovedAmongPages) {
  Load({List({App("d")}), List({App("a")}), List({App("b")}), List({App("c")})});
  json added = ExpectOneStep("/api/pages/add", {});
  // Four lists occupy indexes 0 to 3, so the new page is appended at 4.
  EXPECT_EQ(added["index"], 4);
  EXPECT_EQ(Working().size(), 5u);

  // Onto itself: ok, but no step and no new revision.
  const History before = Snapshot();
  json same = Post("/api/pages/move", {{"from", 2}, {"to", 2}});
  EXPECT_EQ(same["ok"], true);
  EXPECT_FALSE(same.contains("unchanged"));
  EXPECT_EQ(same["rev"], before.rev);
  EXPECT_EQ(Snapshot(), before);

  // `to` is the page's final index, counted with the page already taken out: d, a, b, c, new
  // becomes d, b, c, new, and inserting at 3 gives d, b, c, a, new.
  ExpectOneStep("/api/pages/move", {{"from", 1}, {"to", 3}});
  EXPECT_EQ(model::BundleOf(Working()[3].array()->front()), "a");
  // The expected sentence comes from the model's own refusal to move the dock. The route must give
  // the same one for the dock as source, the dock as target and a target past the end.
  const std::string cannot_move = model::MovePage(Working(), 0, 1).error().text();
  ExpectRefused("/api/pages/move", {{"from", 0}, {"to", 1}}, cannot_move, true);
  ExpectRefused("/api/pages/move", {{"from", 1}, {"to", 0}}, cannot_move, true);
  ExpectRefused("/api/pages/move", {{"from", 1}, {"to", 9}}, cannot_move, true);
}

TEST_F(StructureTest, DeletingAPageFirstAccountsForWhatWouldBeLost) {
  LoadStandard();
  // `force` is sent here and for index 5 to show that confirming does not override these refusals.
  // The layout has lists 0 to 4, so 5 is the first index past the end.
  ExpectRefused("/api/pages/remove", {{"index", 0}, {"force", true}}, "The dock cannot be deleted.", true);
  ExpectRefused("/api/pages/remove", {{"index", 5}, {"force", true}}, kNoPage, true);
  ExpectRefused("/api/pages/remove", {{"index", -1}}, kNoPage, true);

  // What an unforced removal must answer. Null `orphans` means no app would be lost. Page 1 counts
  // 3 duplicates, as its apps are also in the dock or on page 3; page 3 counts 2, `p1.c` and the
  // `p1.b` inside its folder. The stack on page 2 counts as one widget, not as its three elements.
  // Page 4 holds zeta before alpha, but its orphans are listed alpha first.
  struct Case {
    int index;
    std::string error;
    int duplicates;
    int widgets;
    json orphans;
  } cases[] = {
      {1, "Page 1 has no apps that would be lost, so it is safe to delete.", 3, 0, nullptr},
      {2, "Page 2 has no apps that would be lost, so it is safe to delete.", 0, 3, nullptr},
      // The app that is not installed counts as neither.
      {3, "Page 3 has 1 app that is not on any other page.", 2, 0,
       json::array({{{"bundle", "solo.app"}, {"name", "Solo"}}})},
      {4, "Page 4 has 2 apps that are not on any other page.", 0, 0,
       json::array({{{"bundle", "alpha.app"}, {"name", "Alpha"}}, {{"bundle", "zeta.app"}, {"name", "Zeta"}}})},
  };
  for (const Case& c : cases) {
    const History before = Snapshot();
    json answer = Post("/api/pages/remove", {{"index", c.index}});
    EXPECT_EQ(answer["ok"], false);
    // Confirmation is asked for even when the sentence says that nothing would be lost.
    EXPECT_EQ(answer["needs_confirm"], true);
    EXPECT_EQ(answer["error"], c.error);
    EXPECT_EQ(answer["duplicates"], c.duplicates) << c.index;
    EXPECT_EQ(answer["widgets"], c.widgets) << c.index;
    EXPECT_EQ(answer["orphans"], c.orphans) << c.index;
    EXPECT_EQ(answer["rev"], before.rev);
    EXPECT_EQ(Snapshot(), before);
  }

  // Forced, the page goes, its lost apps are named, and one undo brings
  // the whole page back.
  json forced = ExpectOneStep("/api/pages/remove", {{"index", 3}, {"force", true}});
  EXPECT_EQ(forced["orphans"], json::array({{{"bundle", "solo.app"}, {"name", "Solo"}}}));
  // Stops the test before index 3 is used. With page 3 gone, the former page 4 has moved down to
  // that index.
  ASSERT_EQ(Working().size(), 4u);
  EXPECT_EQ(IDs(Working()[3]), (std::vector<std::string>{"zeta.app", "alpha.app"}));
  EXPECT_EQ(Post("/api/pages/remove", {{"index", 2}, {"force", true}})["orphans"], nullptr);
}

TEST_F(StructureTest, UnreadableBodiesChangeNothing) {
  LoadStandard();
  // No body is an empty one: index 0, the dock.
  ExpectRefused("/api/pages/remove", json(), "The dock cannot be deleted.", true);
  // A body that says nothing readable never acts on list 0 or slot 0.
  const char* kNotUnderstood = "The request could not be understood. Please try again.";
  // `ExpectRefused` takes a JSON value, so the malformed text has to go through `PostRaw`, with
  // the before and after comparison written out here.
  const History before = Snapshot();
  EXPECT_EQ(PostRaw("/api/pages/remove", "{not json")["error"], kNotUnderstood);
  EXPECT_EQ(Snapshot(), before);
  // An array is valid JSON but has no named fields. It gets the same sentence as malformed text,
  // and the answer carries no `rev`.
  ExpectRefused("/api/widgets/move", json::array(), kNotUnderstood, false);
}

TEST_F(StructureTest, FoldersAreMadeAndRenamedFromSlots) {
  LoadStandard();
  // The slots are `p1.c` and `dock.a`, named out of order; the folder still lands at the front,
  // with `p1.b` left behind it. A name that is blank after trimming falls back to "New Folder".
  ExpectOneStep("/api/folders/create", {{"list", 1}, {"slots", {2, 0}}, {"name", " \t "}});
  // Held in a variable because `made` refers into it.
  const Layout after = Working();
  const Value& made = after[1].array()->front();
  EXPECT_TRUE(model::IsFolder(made));
  EXPECT_EQ(model::str(made, "displayName"), "New Folder");
  EXPECT_EQ(IDs(Working()[1]).size(), 2u);

  ExpectOneStep("/api/folders/create", {{"list", 4}, {"slots", {0, 1}}, {"name", "  Games "}});
  EXPECT_EQ(model::str(Working()[4].array()->front(), "displayName"), "Games");

  ExpectRefused("/api/folders/create", {{"list", 9}, {"slots", {0, 1}}}, kNoPage, true);
  // A slot named twice counts once, so this request offers a single app.
  ExpectRefused("/api/folders/create", {{"list", 1}, {"slots", {1, 1}}}, "A folder needs at least two apps.", true);
  // Slot 0 now holds the folder made by the first step, which is why this pair is refused.
  ExpectRefused("/api/folders/create", {{"list", 1}, {"slots", {0, 1}}},
                "Only apps can be put together in a folder. Folders and widgets cannot.", true);

  ExpectOneStep("/api/folders/rename", {{"list", 3}, {"slot", 3}, {"name", "Utilities"}});
  EXPECT_EQ(model::str((*Working()[3].array())[3], "displayName"), "Utilities");
  ExpectRefused("/api/folders/rename", {{"list", 3}, {"slot", 3}, {"name", "   "}},
                "Please give the folder a name.", true);
  // U+0085 is a control character outside ASCII, so a check for ASCII controls alone would let it
  // through.
  ExpectRefused("/api/folders/rename", {{"list", 3}, {"slot", 3}, {"name", "Old\u0085Tools"}},
                "A folder name cannot hold line breaks or other control characters.", true);
  ExpectRefused("/api/folders/rename", {{"list", 3}, {"slot", 3}, {"name", std::string(201, 'x')}},
                "A name can be at most 200 characters long.", true);
  // Both apps of page 4 are already in "Games", so slot 1 no longer exists. Getting the length
  // sentence shows that the name is checked before the slots.
  ExpectRefused("/api/folders/create", {{"list", 4}, {"slots", {0, 1}}, {"name", std::string(201, 'x')}},
                "A name can be at most 200 characters long.", true);
  // Together with the refusal of 201 characters, this pins the limit as inclusive.
  ExpectOneStep("/api/folders/rename", {{"list", 3}, {"slot", 3}, {"name", std::string(200, 'x')}});
  // Renaming answers a missing page with the folder sentence, not `kNoPage`, and does the same
  // below for a slot that holds an app.
  ExpectRefused("/api/folders/rename", {{"list", 7}, {"slot", 0}, {"name", "X"}},
                "That folder could not be found. Please try again.", true);
  ExpectRefused("/api/folders/rename", {{"list", 3}, {"slot", 0}, {"name", "X"}},
                "That folder could not be found. Please try again.", true);
}

TEST_F(StructureTest, WidgetsMoveAsWholeDictionaries) {
  LoadStandard();
  // Within its page, `at` counts without the widget; -1 and past the end
  // mean the end.
  ExpectOneStep("/api/widgets/move", {{"list", 2}, {"slot", 0}, {"to", 2}, {"at", 1}});
  // Taking W1 out leaves W2, STACK; inserting at 1 puts it between them.
  EXPECT_EQ(IDs(Working()[2]), (std::vector<std::string>{"W2", "W1", "STACK"}));
  // Without `at` the widget goes to the end, so W2 ends up behind STACK.
  ExpectOneStep("/api/widgets/move", {{"list", 2}, {"slot", 0}, {"to", 2}});
  EXPECT_EQ(IDs(Working()[2]), (std::vector<std::string>{"W1", "STACK", "W2"}));
  ExpectOneStep("/api/widgets/move", {{"list", 2}, {"slot", 1}, {"to", 4}, {"at", 1}});
  EXPECT_EQ(IDs(Working()[4]), (std::vector<std::string>{"zeta.app", "STACK", "alpha.app"}));
  // Field names are matched whatever their case. W1 is at slot 0 of page 2, and 99 lies past the
  // end of page 1, so it is appended there.
  ExpectOneStep("/api/widgets/move", {{"LIST", 2}, {"Slot", 0}, {"to", 1}, {"at", 99}});
  // Every key travelled, the ones Corvane does not know included.
  EXPECT_EQ(Working()[1].array()->back(), Widget("W1"));
  EXPECT_EQ(Working()[4].array()->at(1), Standard()[2].array()->at(2));

  LoadStandard();
  ExpectRefused("/api/widgets/move", {{"list", 2}, {"slot", 0}, {"to", 0}}, "Widgets cannot go in the dock.", true);
  ExpectRefused("/api/widgets/move", {{"list", 2}, {"slot", 0}, {"to", 9}}, kNoPage, true);
  ExpectRefused("/api/widgets/move", {{"list", 9}, {"slot", 0}, {"to", 1}}, kNoPage, true);
  // Page 2 has items in slots 0 to 2, so 3 is the first slot past the end.
  ExpectRefused("/api/widgets/move", {{"list", 2}, {"slot", 3}, {"to", 1}},
                "That widget could not be found on the page. Please try again.", true);
  ExpectRefused("/api/widgets/move", {{"list", 1}, {"slot", 0}, {"to", 2}}, "That item is not a widget.", true);
}

TEST_F(StructureTest, WidgetsAreCopiedRemovedAndResized) {
  LoadStandard();
  // Room on page 2 for a copy of the medium stack.
  studio_->WithState([](SessionState& s) { s.working[2].array()->at(1) = Widget("W2"); });
  ExpectOneStep("/api/widgets/duplicate", {{"list", 2}, {"slot", 2}});
  // `page` and `copy` refer into this layout, so it must outlive them.
  const Layout duplicated = Working();
  const plist::Array& page = *duplicated[2].array();
  ASSERT_EQ(page.size(), 4u);
  // The original keeps its slot and its content; the copy goes directly after it.
  EXPECT_EQ(page[2], Standard()[2].array()->at(2));
  const Value& copy = page[3];
  EXPECT_NE(model::str(copy, "uniqueIdentifier"), "STACK");
  std::vector<std::string> copied = ElementIDs(copy);
  ASSERT_EQ(copied.size(), 3u);
  // Each element needs a fresh identifier, not just the stack, or original and copy would share
  // elements.
  for (const std::string& id : copied) EXPECT_TRUE(id != "A" && id != "B" && id != "C") << id;
  // The copy shows the same widget, found by its position.
  EXPECT_EQ(model::StackSelected(copy), copied[1]);
  // Keys Corvane does not know are copied too.
  const Value element = model::WidgetElements(copy).front();
  ASSERT_NE(element.Find("futureKey"), nullptr);
  EXPECT_EQ(*element.Find("futureKey"), Dict({{"kept", Value(true)}}));

  ExpectOneStep("/api/widgets/remove", {{"list", 2}, {"slot", 0}});
  EXPECT_EQ(IDs(Working()[2]).front(), "W2");

  LoadStandard();
  ExpectOneStep("/api/widgets/resize", {{"list", 2}, {"slot", 0}, {"size", "medium"}});
  EXPECT_EQ(model::GridSize(Working()[2].array()->front()), "medium");
  const std::string sizes = "A widget can only be small, medium, or large.";
  // Size values, unlike field names, are case-sensitive, so "Large" is refused along with unknown
  // and empty ones.
  for (const char* size : {"Large", "huge", ""})
    ExpectRefused("/api/widgets/resize", {{"list", 2}, {"slot", 0}, {"size", size}}, sizes, true);
  Layout sizeless = Standard();
  // A widget without `gridSize` is refused even though the requested size is valid.
  sizeless[2].array()->front().dict()->erase("gridSize");
  Load(sizeless);
  ExpectRefused("/api/widgets/resize", {{"list", 2}, {"slot", 0}, {"size", "medium"}},
                "This widget cannot be resized.", true);
}

TEST_F(StructureTest, StacksAreReorderedThinnedAndSwitched) {
  LoadStandard();
  const json stack = {{"list", 2}, {"slot", 2}};
  // Merges the extra fields into a copy of the address, leaving `stack` itself unchanged for the
  // next request.
  auto with = [&](json extra) {
    json body = stack;
    body.update(extra);
    return body;
  };
  // Reads the session anew at each call, because every step changes the working layout.
  auto current = [&] { return Working()[2].array()->at(2); };

  ExpectOneStep("/api/widgets/stack/reorder", with({{"order", {"C", "C", "X"}}}));
  // From A, B, C the order C, C, X gives C, A, B: the repeat counts once, the unknown X is
  // ignored, and unnamed elements follow in their old order, so an incomplete order loses nothing.
  EXPECT_EQ(ElementIDs(current()), (std::vector<std::string>{"C", "A", "B"}));
  // The selection follows the identifier, not the position: B stays on screen although it moved
  // from second to third.
  EXPECT_EQ(model::StackSelected(current()), "B");

  ExpectOneStep("/api/widgets/stack/select", with({{"id", "A"}}));
  EXPECT_EQ(model::StackSelected(current()), "A");
  ExpectRefused("/api/widgets/stack/select", with({{"id", "Z"}}), "That widget is not in this stack.", true);

  // Removing the one on screen shows the first that remains.
  ExpectOneStep("/api/widgets/stack/remove", with({{"id", "A"}}));
  // A leaves C, A, B, and the selection moves to C, the first in the current order rather than the
  // original one.
  EXPECT_EQ(ElementIDs(current()), (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(model::StackSelected(current()), "C");
  ExpectRefused("/api/widgets/stack/remove", with({{"id", "Z"}}), "That widget is not in this stack.", true);

  const std::string not_stack = "That widget is not a stack.";
  // W1 is the plain widget's own identifier, so these are refused for not being a stack, not for
  // an unknown element.
  ExpectRefused("/api/widgets/stack/reorder", {{"list", 2}, {"slot", 0}, {"order", {"W1"}}}, not_stack, true);
  ExpectRefused("/api/widgets/stack/remove", {{"list", 2}, {"slot", 0}, {"id", "W1"}}, not_stack, true);

  // A stack with a single element, the only case where removing a known element is refused.
  Load({List({}), List({Stack({Widget("ONLY")}, "ONLY")})});
  ExpectRefused("/api/widgets/stack/remove", {{"list", 1}, {"slot", 0}, {"id", "ONLY"}},
                "A stack cannot be left empty. To get rid of the last widget, remove the whole widget from the "
                "page instead.",
                true);
}

}  // namespace
}  // namespace corvane::server
