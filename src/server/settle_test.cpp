// The read-back loop with scripted reads and a recorded clock: which reads
// it takes, how long it pauses before each, and what it judges on.

#include "server/settle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/test_layout_text.h"

namespace corvane::server {
namespace {

using model::testing::Parse;
using model::testing::Show;
using std::chrono::milliseconds;

// The two pauses differ so that a recorded 80 or 1500 shows whether the read before it differed
// from the sent layout or matched it.
constexpr SettleTiming kTiming{3, milliseconds(80), milliseconds(1500)};

struct Outcome {
  Settled settled;
  std::vector<int> pauses;  // ms before each read after the first
};

// Reads `script` in order; past its end the last entry repeats.
Outcome Settle(const std::vector<std::string>& script, const std::string& sent, bool settle = true) {
  Outcome run;
  size_t next = 0;
  auto read = [&]() -> Result<model::Layout> {
    // The script needs at least one entry. With a single entry the index stays 0, which is how a
    // phone that never changes is played.
    const std::string& text = script[std::min(next++, script.size() - 1)];
    // "fail" is a reserved entry, caught before Parse. It can only stand after the first entry,
    // since a failed first read fails the expectation below.
    if (text == "fail") return Error("the connection broke");
    return Parse(text);
  };
  // Records the pause instead of waiting, so the tests take no real time.
  auto sleep = [&](milliseconds pause) { run.pauses.push_back(static_cast<int>(pause.count())); };
  Result<Settled> settled = SettleReadBack(read, Parse(sent), settle, kTiming, sleep);
  EXPECT_TRUE(settled);
  // EXPECT_TRUE does not stop the run, so the value is taken only when there is one.
  if (settled) run.settled = *settled;
  return run;
}

TEST(SettleTest, ReadsUntilThePhoneHasSettledWithinTheBound) {
  const std::string sent = "d | a b | c";
  struct Case {
    const char* label;
    std::vector<std::string> script;
    const char* judged;
    // A pause is recorded before its read, so a failing read still leaves one: the last case has
    // two pauses but only two good reads.
    std::vector<int> pauses;
    // True only if a match was followed by a different layout and the last read still differs. The
    // importing case changes too, but from a mismatch to a match, so it stays false.
    bool matched_then_moved;
  } cases[] = {
      {"followed: one confirming read after the pause", {sent}, "d | a b | c", {1500}, false},
      {"importing: the old layout, then the one sent, confirmed",
       {"d | b a | c", sent}, "d | a b | c", {80, 1500}, false},
      {"ignored: read again while it differs, up to the bound",
       {"d | b a | c"}, "d | b a | c", {80, 80, 80}, false},
      {"matched, then closed up and apps brought back: judged on the settled layout",
       {sent, "d | a b", "d | a b | c x"}, "d | a b | c x", {1500, 80, 80}, true},
      {"never settles: stops at the bound, judged on the last read",
       {sent, "d | a", "d | b", "d | c", "d | e"}, "d | c", {1500, 80, 80}, true},
      {"a later read that fails ends the reading on the last good one",
       {sent, "d | a b", "fail"}, "d | a b", {1500, 80}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome run = Settle(c.script, sent);
    EXPECT_EQ(Show(run.settled.back), c.judged);
    EXPECT_EQ(run.pauses, c.pauses);
    EXPECT_EQ(run.settled.matched_then_moved, c.matched_then_moved);
    // The first read comes on top of the extra ones: the never-settling script stops after four
    // reads and its fifth entry is not reached.
    EXPECT_LE(run.settled.reads, kTiming.extra_reads + 1);
  }
}

TEST(SettleTest, AWriteThePhoneRefusedIsReadOnce) {
  // The second entry equals the sent layout, so a loop that ran despite `settle` being false would
  // show up in both the layout and the count.
  Outcome run = Settle({"d | b a | c", "d | a b | c"}, "d | a b | c", false);
  EXPECT_EQ(Show(run.settled.back), "d | b a | c");
  EXPECT_EQ(run.settled.reads, 1);
  EXPECT_TRUE(run.pauses.empty());
}

TEST(SettleTest, TheSentenceNamesTheAppsMovedAfterAMatchOrCountsTheReads) {
  const NameTable names = {{"x", "Xylophone"}, {"y", "Yoga"}};
  Outcome back = Settle({"d | a b | c", "d | a b | c x y"}, "d | a b | c");
  EXPECT_EQ(back.settled.moved_apps, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(SettlingSentence(back.settled, names),
            "Your iPhone showed your layout at first, then moved these apps on its own: Xylophone, Yoga.");
  // An app moved to another page is named; the apps a closed-up page
  // shifted are not.
  Outcome moved = Settle({"d | a | - | b c", "d | a | b c", "d | a c | b"}, "d | a | - | b c");
  // The last read is compared with the one that matched: b goes from list 3 to list 2 with its
  // page and is not named, while c now shares a page with a.
  EXPECT_EQ(moved.settled.moved_apps, (std::vector<std::string>{"c"}));
  // Three reads: the old layout, the sent one, and the one confirming it. No match was lost, so
  // the sentence counts reads instead of naming apps.
  Outcome importing = Settle({"d | b a", "d | a b"}, "d | a b");
  EXPECT_EQ(SettlingSentence(importing.settled, names),
            "Your iPhone was still arranging its Home Screen after the write, so Corvane read it 3 times and "
            "judged the layout it settled on.");
  EXPECT_EQ(SettlingSentence(Settle({"d | a b"}, "d | a b").settled, names), "");
}

}  // namespace
}  // namespace corvane::server
