/*
 * Checks the session object behind the server and the state it guards. Loads run apart from the
 * caller: Begin returns while the loader is still working, Progress shows where it is, and
 * WaitForLoad blocks until the outcome has been recorded. A gate shared with the loader holds a
 * load open, so what is seen midway does not depend on timing. The last tests drive a bare
 * SessionState, with no session or thread around it, to pin down undo history and page capacities.
 */
#include "server/studio.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "model/test_items.h"

namespace corvane::server {
namespace {

using model::testing::App;
using model::testing::List;

std::unique_ptr<Studio> NewStudio() {
  auto studio = Studio::New();
  EXPECT_TRUE(studio);
  return std::move(*studio);
}

std::string Demo() { return std::string(CORVANE_SOURCE_DIR) + "/examples/demo.plist"; }

// A loader that waits until the test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard<std::mutex> l(mu);
    open = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> l(mu);
    // The predicate lets a Wait that comes after Open return at once, and sends a spurious wake-up
    // back to sleep. Nothing sets open back to false, so one Open serves later loads too.
    cv.wait(l, [&] { return open; });
  }
};

TEST(StudioTest, NewSessionIsIdleWithDefaultsAndAFreshToken) {
  auto a = NewStudio();
  auto b = NewStudio();
  LoadProgress p = a->Progress();
  EXPECT_EQ(p.phase, "idle");
  EXPECT_EQ(p.step, "");
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(a->session().size(), 64u);
  EXPECT_EQ(a->session().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->session(), b->session());
  a->WithState([](SessionState& s) {
    EXPECT_TRUE(s.working.empty());
    EXPECT_EQ(s.metrics, DefaultMetrics());
    EXPECT_EQ(s.metrics.size(), 10u);
  });
}

TEST(StudioTest, LoaderRunReportsProgressThenItsOutcome) {
  auto studio = NewStudio();
  Gate gate;
  // The loader refers to the gate on this stack frame, so the test must reach WaitForLoad before
  // it returns.
  studio->Begin([&](const ProgressFn& progress) -> Result<void> {
    progress("one");
    progress("two");
    progress("three");
    gate.Wait();
    // The cause worth showing sits one level down: the outer error is a bare wrapper, and the text
    // expected below fits the inner, interrupted one and quotes neither message.
    return Error("wrapper", ErrorKind::kBare, Error("read: operation timed out", ErrorKind::kInterrupted));
  });
  LoadProgress during = studio->Progress();
  // Only the phase is checked here, because the loader may have reported any or none of its three
  // steps by now.
  EXPECT_EQ(during.phase, "loading");

  // A second Begin while loading neither replaces the loader nor starts one.
  bool second_ran = false;
  studio->Begin([&](const ProgressFn&) -> Result<void> {
    second_ran = true;
    return {};
  });
  // Opening the gate only now guarantees that the second Begin arrived during the first load.
  gate.Open();
  studio->WaitForLoad();
  LoadProgress after = studio->Progress();
  EXPECT_EQ(after.phase, "error");
  EXPECT_EQ(after.step, "");
  EXPECT_EQ(after.error,
            "The connection to your iPhone was interrupted. Make sure it is still connected and unlocked, and then "
            "try again.");
  EXPECT_FALSE(second_ran);

  // Begin without a loader runs the stored one again.
  gate.open = true;
  studio->Begin();
  studio->WaitForLoad();
  EXPECT_EQ(studio->Progress().phase, "error");
}

TEST(StudioTest, BeginWithoutAnyLoaderChangesNothing) {
  auto studio = NewStudio();
  // Moves the phase off its initial "idle", so a Begin that reset it would show.
  studio->Ready();
  studio->Begin();
  studio->WaitForLoad();
  EXPECT_EQ(studio->Progress().phase, "ready");
}

TEST(StudioTest, LoadingStepStartsByLookingForAnIPhone) {
  auto studio = NewStudio();
  Gate gate;
  studio->Begin([&](const ProgressFn&) -> Result<void> {
    gate.Wait();
    return {};
  });
  // This loader reports no step, so the text must come from Begin itself.
  EXPECT_EQ(studio->Progress().step, "Looking for an iPhone\u2026");
  gate.Open();
  studio->WaitForLoad();
  EXPECT_EQ(studio->Progress().phase, "ready");
}

TEST(StudioTest, LoadFixtureFillsTheSessionOffline) {
  auto studio = NewStudio();
  // A nonzero start shows that loading adds one to rev, 7 to 8, and does not reset it.
  studio->WithState([](SessionState& s) { s.rev = 7; });
  std::vector<std::string> lines;
  auto r = studio->LoadFixture(Demo(), [&](const std::string& l) { lines.push_back(l); });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(lines, std::vector<std::string>{"Loaded the test layout " + Demo() +
                                            ". This is offline mode, so nothing will be written to an iPhone."});
  studio->WithState([](SessionState& s) {
    EXPECT_EQ(s.info.name, "Fixture");
    EXPECT_EQ(s.info.ios, "offline");
    EXPECT_EQ(s.info.udid, "fixture");
    EXPECT_TRUE(s.offline);
    // Views drawn from the layout it replaced are stale now.
    EXPECT_EQ(s.rev, 8);
    EXPECT_EQ(s.working.size(), 4u);
    // Working and baseline are independent trees.
    (*s.working[0].array()).clear();
    EXPECT_EQ(s.baseline[0].array()->size(), 4u);
  });
}

TEST(StudioTest, LoadFixtureFailureLeavesTheSessionAsItWas) {
  auto studio = NewStudio();
  studio->Ready();
  bool called = false;
  auto r = studio->LoadFixture("/nonexistent/layout.plist", [&](const std::string&) { called = true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "That layout could not be opened. It may have been moved or deleted.");
  EXPECT_FALSE(called);
  EXPECT_EQ(studio->Progress().phase, "ready");
  studio->WithState([](SessionState& s) {
    EXPECT_TRUE(s.working.empty());
    EXPECT_EQ(s.info.name, "");
    EXPECT_FALSE(s.offline);
  });
}

TEST(SessionStateTest, CommitKeepsAtMostSixtyUndoEntries) {
  SessionState s;
  for (int i = 0; i < 60; ++i) s.undo.push_back({List({App("old" + std::to_string(i))})});
  s.redo.push_back({List({})});
  // The argument is the layout being replaced, not the new one. It becomes the 61st entry, so
  // "old0" falls off the front and "old1" leads.
  s.commitLocked({List({App("current")})});
  EXPECT_EQ(s.undo.size(), 60u);
  EXPECT_EQ(model::Identity((*s.undo.front()[0].array())[0]), "old1");
  EXPECT_EQ(model::Identity((*s.undo.back()[0].array())[0]), "current");
  EXPECT_TRUE(s.redo.empty());
  EXPECT_EQ(s.rev, 1);

  // Replacing a layout when none was loaded leaves nothing to undo to.
  SessionState empty;
  // An empty previous layout is not pushed, yet rev still rises from 0 to 1.
  empty.commitLocked({});
  EXPECT_TRUE(empty.undo.empty());
  EXPECT_EQ(empty.rev, 1);
}

TEST(SessionStateTest, CapacitiesComeFromTheMetricsWithFallbacks) {
  struct Case {
    const char* label;
    Metrics metrics;
    int cells, folder;
  };
  // Each missing or unusable metric falls back by itself: 4 columns, 6 rows, and 3 by 3 in a
  // folder. Fractions are cut, not rounded, so 5.9 rows give 5 * 4 = 20 cells. In the last case
  // both values are rejected, which gives 4 * 6 = 24.
  const Case cases[] = {
      {"defaults", DefaultMetrics(), 24, 9},
      {"no columns", {{"homeScreenIconRows", 6}}, 24, 9},
      {"five rows no columns", {{"homeScreenIconRows", 5.9}}, 20, 9},
      {"folder 3x4", {{"homeScreenIconFolderRows", 3}, {"homeScreenIconFolderColumns", 4}}, 24, 12},
      {"folder rows only", {{"homeScreenIconFolderRows", 3}}, 24, 9},
      {"absurd", {{"homeScreenIconColumns", 1e300}, {"homeScreenIconRows", -2}}, 24, 9},
  };
  for (const Case& c : cases) {
    SessionState s;
    s.metrics = c.metrics;
    EXPECT_EQ(s.cellsPerPage(), c.cells) << c.label;
    EXPECT_EQ(s.folderPerPage(), c.folder) << c.label;
  }
}

}  // namespace
}  // namespace corvane::server
