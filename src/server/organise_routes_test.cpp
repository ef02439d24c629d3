// Organising over real HTTP on loopback: each operation is one undo step
// that answers the state, and a refusal leaves no trace.

#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

#include "model/test_layout_text.h"
#include "server/test_session.h"

namespace corvane::server {
namespace {

using json = nlohmann::json;
using model::testing::Parse;
using model::testing::Show;

constexpr const char* kTooFewToSort = "There are not enough apps here to sort.";
constexpr const char* kPageNotFound = "That page could not be found. Please try again.";

class OrganiseRoutesTest : public testing::SessionHttpTest {
 protected:
  // Pages of 2 x 2 cells and folder pages of 3 keep fixtures small.
  void Start(const char* layout) {
    // Loading replaces the layout before the metrics and names are set, so each test states its
    // whole starting point in one string.
    Load(Parse(layout));
    studio_->WithState([](SessionState& s) {
      s.metrics = {{"homeScreenIconColumns", 2}, {"homeScreenIconRows", 2}, {"homeScreenIconFolderColumns", 3},
                   {"homeScreenIconFolderRows", 1}};
      // The second name is "Éclair" in UTF-8. Its literal is split because the c of "clair" is a
      // hex digit, which the \x89 escape would otherwise swallow.
      s.names = {{"apple", "apple"}, {"zoom", "Zoom"}, {"eclair", "\xC3\x89" "clair"}, {"mid", "Middle"}};
    });
  }
  json Edit(json body) {
    // The current rev overwrites one already in the body, so a test that wants a stale rev must
    // call Post itself.
    body["rev"] = Rev();
    return Post("/api/edit", body);
  }
  std::string Shown() const { return Show(Working()); }
};

// The apps are asked for as c, b but land as b, c, because members follow page order and not the
// request. The name arrives padded with spaces and is stored trimmed.
TEST_F(OrganiseRoutesTest, GatherAndUngroupAreOneUndoStepEach) {
  Start("d | a b | c");
  json gathered = Edit({{"op", "gather"}, {"apps", {"c", "b"}}, {"list", 1}, {"name", "  Both "}});
  ASSERT_EQ(gathered["ok"], true) << gathered.dump();
  EXPECT_EQ(gathered["rev"], 1);
  EXPECT_EQ(gathered["state"]["rev"], 1);
  EXPECT_EQ(Shown(), "d | a Both{b,c} | -");

  json ungrouped = Edit({{"op", "ungroup"}, {"from", "t1.1"}});
  ASSERT_EQ(ungrouped["ok"], true) << ungrouped.dump();
  EXPECT_EQ(ungrouped["spilled"], json::object());
  EXPECT_EQ(Shown(), "d | a b c | -");

  // An undo moves the rev forward too: gather made 1, ungroup 2 and the first undo 3, which is why
  // the second undo has to send 3.
  EXPECT_EQ(Post("/api/undo", {{"rev", 2}})["ok"], true);
  EXPECT_EQ(Shown(), "d | a Both{b,c} | -");
  EXPECT_EQ(Post("/api/undo", {{"rev", 3}})["ok"], true);
  EXPECT_EQ(Shown(), "d | a b | c");
}

TEST_F(OrganiseRoutesTest, UngroupOntoFullPagesSpillsToTheNearestOrRefuses) {
  Start("d | x y | F{a,b,c,e} p q r | -");
  // Page 2 is full, so only the folder's own cell takes a member: a. Pages 1 and 3 are equally
  // near; the lower one goes first and its two free cells take b and c, which leaves e for page 3.
  // The answer counts the members that left, by page: two on 1, one on 3.
  json spilled = Edit({{"op", "ungroup"}, {"from", "t2.0"}});
  ASSERT_EQ(spilled["ok"], true) << spilled.dump();
  EXPECT_EQ(spilled["spilled"], (json{{"1", 2}, {"3", 1}}));
  EXPECT_EQ(Shown(), "d | x y b c | a p q r | e");

  Start("d | x y z w | F{a,b} p q r");
  // With page 1 full there is one cell, the folder's own, for two members. The snapshot taken here
  // is compared after the refusal to show that nothing was kept of the attempt.
  const testing::History before = Snapshot();
  json refused = Edit({{"op", "ungroup"}, {"from", "t2.0"}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"],
            "There is not enough room on your pages for all 2 apps in this folder. Add a new page, and then try again.");
  EXPECT_EQ(refused["rev"], before.rev);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(OrganiseRoutesTest, RefusedOrganisingLeavesNoTrace) {
  struct Refusal {
    const char* label;
    const char* layout;
    json body;
    const char* error;
    bool with_rev;
  };
  // The second row matters most for rollback: a and b are lifted off page 1 before page 2 turns
  // out to have no free cell, so the edit step has to put them back. The row without a name is the
  // one refusal here whose answer carries no rev.
  for (const Refusal& r : std::vector<Refusal>{
           {"gather without a name", "d | a b", {{"op", "gather"}, {"apps", {"a", "b"}}, {"list", 1}, {"name", "  "}},
            "Please give the folder a name.", false},
           {"gather onto a full page after taking apps elsewhere", "d | a b | w x y z",
            {{"op", "gather"}, {"apps", {"a", "b"}}, {"list", 2}, {"name", "F"}},
            "Page 2 is full. Make room on that page first, or choose a different page.", true},
           {"gather_into an anchor in no folder", "d | a b",
            {{"op", "gather_into"}, {"apps", {"a"}}, {"app", "b"}},
            "That folder could not be found. It may have been changed or removed.", true},
           {"ungroup of an app", "d | a b", {{"op", "ungroup"}, {"from", "t1.0"}}, "That icon is not a folder.", true},
           {"sort of the dock and pages past the end", "b a | c", {{"op", "sort"}, {"lists", {0, 4}}},
            kTooFewToSort, true},
       }) {
    SCOPED_TRACE(r.label);
    // Each row loads its own layout, so the snapshot below is the baseline for that row alone.
    Start(r.layout);
    const testing::History before = Snapshot();
    json answer = Edit(r.body);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], r.error);
    EXPECT_EQ(answer.contains("rev"), r.with_rev);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(OrganiseRoutesTest, ArchiveFoldsUnplacedAppsOnItsOwnCommit) {
  Start("d | a b c e | f");
  studio_->WithState([](SessionState& s) {
    // Of these four, u1 and u2 qualify: a is already on page 1 and sys is not a user app. They are
    // listed as beta, Alpha so that the expected u1, u2 proves the sorting.
    s.apps = {{"u2", "beta", "User", "", ""}, {"u1", "Alpha", "User", "", ""}, {"a", "On a page", "User", "", ""},
              {"sys", "Settings", "System", "", ""}};
  });
  // Posted directly, since Edit would replace the wrong rev 7 with the right one. The answer must
  // bring the state along so that the client can catch up.
  json stale = Post("/api/edit", {{"op", "archive"}, {"rev", 7}});
  EXPECT_EQ(stale["stale"], true);
  EXPECT_TRUE(stale.contains("state"));

  json made = Edit({{"op", "archive"}, {"name", "   "}});
  ASSERT_EQ(made["ok"], true) << made.dump();
  // Page 1 has all four cells taken, so the folder goes to page 2. The blank name counts as no
  // name and gives the default.
  EXPECT_EQ(made["page"], 2);
  EXPECT_EQ(made["apps"], 2);
  EXPECT_EQ(made["name"], "Archive");
  EXPECT_EQ(made["rev"], 1);
  EXPECT_EQ(Shown(), "d | a b c e | f Archive{u1,u2}");

  // Members of the new folder count as placed, so a second run finds no app left and the rev stays
  // at 1.
  json again = Edit({{"op", "archive"}});
  EXPECT_EQ(again["ok"], false);
  EXPECT_EQ(again["error"], "Every app is already on a page, so there is nothing to put in a folder.");
  EXPECT_EQ(again["rev"], 1);

  EXPECT_EQ(Post("/api/undo", {{"rev", 1}})["ok"], true);
  EXPECT_EQ(Shown(), "d | a b c e | f");
}

TEST_F(OrganiseRoutesTest, NewFolderWithoutANameFallsBackWhenNoCategoryIsKnown) {
  Start("d | a b");
  json made = Edit({{"op", "new_folder"}, {"from", "t1.0"}, {"into", "t1.1"}});
  // The request carries no name, so the answer has to tell the client which one was chosen.
  ASSERT_EQ(made["ok"], true) << made.dump();
  EXPECT_EQ(made["name"], "New Folder");
}

TEST_F(OrganiseRoutesTest, SortByNameInPlaceAndUnfolded) {
  Start("d | zoom W1 | eclair F{mid} apple");
  // The lists come as 2, 1, yet the sorted apps fill the free places in page order: apple goes to
  // page 1, then zoom and eclair to page 2. W1 and the folder keep their slots, and mid inside the
  // folder is not counted.
  json in_place = Edit({{"op", "sort"}, {"mode", "alphabetical"}, {"lists", {2, 1}}});
  ASSERT_EQ(in_place["ok"], true) << in_place.dump();
  EXPECT_EQ(in_place["sorted"], 3);
  // Lower case puts apple before Zoom; a name starting outside ASCII
  // comes after every ASCII letter.
  EXPECT_EQ(Shown(), "d | apple W1 | zoom F{mid} eclair");

  // Unfolding replaces F by its member, so mid is sorted along with the two loose apps and the
  // count is three again. Page 1 is not listed and keeps apple.
  json unfolded = Edit({{"op", "sort"}, {"lists", {2}}, {"unfold", true}});
  ASSERT_EQ(unfolded["ok"], true) << unfolded.dump();
  EXPECT_EQ(unfolded["sorted"], 3);
  EXPECT_EQ(Shown(), "d | apple W1 | mid zoom eclair");

  // One undo brings back both the folder and the former order, since unfolding and sorting were a
  // single step.
  EXPECT_EQ(Post("/api/undo", {{"rev", 2}})["ok"], true);
  EXPECT_EQ(Shown(), "d | apple W1 | zoom F{mid} eclair");
}

// Encodes a 16 x 16 opaque image of one colour, so the tone worked out from it cannot depend on
// how pixels are sampled.
std::string PlainPNG(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 16;
  image.height = 16;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call then writes into a
  // string of that size. The final resize drops whatever was not used.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST_F(OrganiseRoutesTest, ArrangeSortsOnePageByColour) {
  // Bundles of their own: the tone cache lasts the whole test run.
  ASSERT_TRUE(store_->WriteIcon("arrange.blue", PlainPNG(0, 90, 255)));
  ASSERT_TRUE(store_->WriteIcon("arrange.red", PlainPNG(230, 20, 20)));
  ASSERT_TRUE(store_->WriteIcon("arrange.grey", PlainPNG(128, 128, 128)));
  ASSERT_TRUE(store_->WriteIcon("arrange.broken", "not a png"));
  Start("d | arrange.broken arrange.grey W1 arrange.blue arrange.red | arrange.none");

  // Colours come first, red before blue, then grey, then the icon that cannot be decoded, which
  // still counts among the four sorted. W1 stays in the third slot while the apps move around it.
  json sorted = Post("/api/arrange", {{"mode", "colour"}, {"list", 1}});
  ASSERT_EQ(sorted["ok"], true) << sorted.dump();
  EXPECT_EQ(sorted["sorted"], 4);
  EXPECT_EQ(sorted["rev"], 1);
  EXPECT_EQ(Shown(), "d | arrange.red arrange.blue W1 arrange.grey arrange.broken | arrange.none");

  // The layout has pages 1 and 2, so 0 (the dock) and 3 lie just outside the valid range at either
  // end.
  for (int list : {0, 3}) {
    json refused = Post("/api/arrange", {{"mode", "alphabetical"}, {"list", list}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], kPageNotFound);
  }
  json one_app = Post("/api/arrange", {{"mode", "alphabetical"}, {"list", 2}});
  EXPECT_EQ(one_app["error"], kTooFewToSort);
  // The three refusals above left the rev where the one successful sort had put it.
  EXPECT_EQ(Rev(), 1);
}

}  // namespace
}  // namespace corvane::server
