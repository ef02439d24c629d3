// After an apply, against the simulated iPhone over a real socket with the
// API over real HTTP on loopback: the read-back of a phone that settles
// over several reads, putting the phone back as it was, and what changed
// on the phone by itself since Corvane last read it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/channel.h"
#include "device/test_simphone.h"
#include "model/compare.h"
#include "model/test_items.h"
#include "model/test_layout_text.h"
#include "plist/xml_writer.h"
#include "server/put_back.h"
#include "server/test_session.h"
#include "store/known.h"

namespace corvane::server {
namespace {

using json = nlohmann::json;
using device::testing::SimPhone;
using model::Layout;
using model::testing::Parse;
using std::chrono::milliseconds;

constexpr const char* kUdid = "00008030-00000000000000BB";
constexpr const char* kPhoneJSON = R"({
  "name": "Test iPhone", "ios": "17.5", "model": "iPhone12,1", "udid": "00008030-00000000000000BB",
  "apps": [
    {"bundle": "dock", "name": "Dock App", "type": "User"},
    {"bundle": "bravo", "name": "Bravo", "type": "User"},
    {"bundle": "charlie", "name": "Charlie", "type": "User"},
    {"bundle": "delta", "name": "Delta", "type": "User"},
    {"bundle": "echo", "name": "Echo", "type": "User"},
    {"bundle": "golf", "name": "Golf", "type": "User"},
    {"bundle": "hotel", "name": "Hotel", "type": "User"}
  ]})";
constexpr const char* kPhoneLayout = "dock | bravo charlie | delta";
constexpr const char* kChangedOnPhone =
    "Your iPhone's Home Screen changed since Corvane read it, so nothing was written. Press Refresh from iPhone "
    "to load the layout as it is now, and then make your changes again.";

std::map<std::string, std::string> Profile(const Layout& layout) {
  return {{"phone.json", kPhoneJSON}, {"layout.plist", plist::WriteXML(plist::Value(plist::Array(layout)))}};
}

class AfterApplyTest : public testing::SessionHttpTest {
 protected:
  void SetUp() override {
    SessionHttpTest::SetUp();
    device::SetReplyTimeout(milliseconds(3000));
    studio_->SetApplyTiming({milliseconds(400), 2, milliseconds(50), milliseconds(50)});
  }
  void TearDown() override { device::SetReplyTimeout(milliseconds(10000)); }

  void StartPhone(std::vector<std::string> flags, const std::string& layout = kPhoneLayout) {
    phone_.reset();
    phone_ = std::make_unique<SimPhone>(std::move(flags), Profile(Parse(layout)));
    ASSERT_EQ(phone_->failure(), "");
  }
  void LoadPhone() { ASSERT_TRUE(studio_->LoadDevice("", false, nullptr)); }
  // Replaces the working layout by `text`, as one edit would.
  void Edit(const std::string& text) {
    studio_->Change(std::nullopt, [&](SessionState& s) {
      s.working = Parse(text);
      return ChangeOutcome::Committed();
    });
  }
  json Apply(json body = json::object()) { return Post("/api/apply", body); }
  json State() { return Post("/api/state", json::object()); }
  std::string Dump() { return phone_->DumpLayout(); }
  Layout PhoneNow() {
    auto other = Studio::New();
    EXPECT_TRUE(other);
    EXPECT_TRUE((*other)->LoadDevice("", false, nullptr));
    return (*other)->WithState([](const SessionState& s) { return s.working; });
  }

  std::unique_ptr<SimPhone> phone_;
};

// A phone that shows the layout sent, then closes up pages and brings back
// the apps it left out, is judged on what it settled on, and names them.
TEST_F(AfterApplyTest, AnAdjustingPhoneIsJudgedOnTheLayoutItSettledOn) {
  struct Case {
    const char* label;
    const char* edit;
    const char* confidence;
    int reads;
    const char* settling;  // "" when the phone did not change between reads
  } cases[] = {
      {"a layout the phone keeps as sent", "dock | charlie bravo | delta", "visible", 2, ""},
      {"a layout leaving Delta out and a page empty", "dock | charlie bravo | -", "partial", 4,
       "Your iPhone showed your layout at first, then moved this app on its own: Delta."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartPhone({"-adjust-writes"});
    LoadPhone();
    Edit(c.edit);
    json answer = Apply({{"allow_unplaced", true}});
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["confidence"], c.confidence);
    EXPECT_EQ(answer["reads"], c.reads);
    EXPECT_EQ(answer.value("settling", ""), c.settling);
    // The verdict's layout is the phone's own, now and in the session.
    const Layout now = PhoneNow();
    EXPECT_EQ(studio_->WithState([](const SessionState& s) { return s.baseline; }), now);
    if (std::string(c.confidence) == "partial") {
      EXPECT_EQ(model::testing::Show(now), "dock | charlie bravo | delta");
      EXPECT_EQ(answer["moved_back"], json::array({"delta"}));
    } else {
      EXPECT_FALSE(answer.contains("moved_back"));
    }
  }
}

// The result offers putting back exactly when the phone's layout changed.
TEST_F(AfterApplyTest, PutBackIsOfferedOnlyWhenThePhoneChanged) {
  constexpr const char* kUnchanged =
      "Your iPhone still has the layout it had before the last apply, so there is nothing to put back.";
  struct Case {
    std::vector<std::string> flags;
    const char* confidence;
    bool changed;
  } cases[] = {
      {{"-ignore-writes"}, "no-op", false},
      {{"-set-reply", "error"}, "rejected", false},
      {{"-set-reply", "error-taken"}, "rejected", true},
      {{"-rearrange-writes"}, "partial", true},
      {{"-keep-writes"}, "visible", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.back());
    StartPhone(c.flags);
    LoadPhone();
    // The phone drops the empty page this leaves.
    Edit("dock | bravo charlie delta | -");
    json answer = Apply();
    EXPECT_EQ(answer["confidence"], c.confidence) << answer.dump();
    EXPECT_EQ(answer["phone_changed"], c.changed);
    EXPECT_EQ(OffersPutBack(answer), c.changed);
    EXPECT_EQ(State()["last_verify"]["phone_changed"], c.changed);
    json staged = Post("/api/putback", {{"rev", Rev()}});
    EXPECT_EQ(staged["ok"], c.changed) << staged.dump();
    if (!c.changed) {
      EXPECT_EQ(staged["error"], kUnchanged);
      continue;
    }
    // Staged, not written: the editor shows what the phone had.
    EXPECT_EQ(staged["staged"], true);
    EXPECT_EQ(Working(), Parse(kPhoneLayout));
    EXPECT_EQ(staged["state"]["dirty"], true);
    EXPECT_NE(PhoneNow(), Parse(kPhoneLayout));
  }
}

// The whole put-back: a partial apply, then the button's staging, its
// review and its apply bring back exactly what the phone held, by the
// phone's own account.
TEST_F(AfterApplyTest, PutBackRestoresThePhonesEarlierLayoutExactly) {
  StartPhone({"-rearrange-writes", "-keep-writes"});
  const std::string before = Dump();
  ASSERT_NE(before, "");
  LoadPhone();
  Edit("dock | bravo charlie delta | -");
  json applied = Apply();
  ASSERT_EQ(applied["confidence"], "partial") << applied.dump();
  ASSERT_NE(Dump(), before);

  json staged = Post("/api/putback", {{"rev", Rev()}});
  ASSERT_EQ(staged["ok"], true) << staged.dump();
  EXPECT_EQ(staged["message"],
            "What your iPhone had before the last apply is now open in the editor. Check the changes, and then apply "
            "them to put it back.");
  json review = Apply({{"dry_run", true}, {"rev", Rev()}});
  EXPECT_EQ(review["ok"], true) << review.dump();
  EXPECT_EQ(review["pages"], json::array({1, 2}));
  json put = Apply({{"rev", Rev()}});
  EXPECT_EQ(put["ok"], true) << put.dump();
  EXPECT_EQ(put["confidence"], "visible");
  EXPECT_EQ(put["put_back"], true);
  EXPECT_EQ(put["message"],
            "Your iPhone has its earlier layout back. Corvane read it back, and it matches what your iPhone had "
            "before the last apply exactly.");
  EXPECT_EQ(Dump(), before);
  // A put-back does not offer to undo itself.
  EXPECT_FALSE(OffersPutBack(put));
  EXPECT_EQ(Post("/api/putback", json::object())["error"], "That apply has been put back already.");
}

TEST_F(AfterApplyTest, PutBackRefusesAsUsualWhenThePhoneChangedSince) {
  StartPhone({"-rearrange-writes"});
  LoadPhone();
  Edit("dock | bravo charlie delta | -");
  ASSERT_EQ(Apply()["confidence"], "partial");
  ASSERT_EQ(Post("/api/putback", json::object())["ok"], true);
  // Someone rearranges the phone by hand meanwhile.
  StartPhone({}, "dock | delta charlie bravo");
  json answer = Apply({{"allow_unplaced", true}});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"], kChangedOnPhone);
  EXPECT_EQ(model::testing::Show(PhoneNow()), "dock | delta charlie bravo");
}

// What changed on the phone by itself since Corvane last read it, one kind
// at a time: the record holds the first layout, the phone the second.
TEST_F(AfterApplyTest, TheDriftNamesEachKindOfChange) {
  const std::string base = "dock | bravo charlie Work{delta,echo} | golf hotel Wcom.test.weather";
  struct Row {
    std::string kind, name;
    json list, was;
    std::string detail = "";
  };
  struct Case {
    const char* label;
    std::string now;
    std::vector<Row> rows;
  } cases[] = {
      {"nothing", base, {}},
      {"an app installed", "dock | bravo charlie Work{delta,echo} | golf hotel Wcom.test.weather | com.test.new",
       {{"installed", "New", 3, nullptr}}},
      {"an app removed", "dock | bravo charlie Work{delta,echo} | golf Wcom.test.weather",
       {{"removed", "Hotel", 2, 2}}},
      {"an app moved to another page", "dock | charlie Work{delta,echo} | golf hotel bravo Wcom.test.weather",
       {{"moved", "Bravo", 2, 1}}},
      {"an app moved within its page", "dock | charlie Work{delta,echo} bravo | golf hotel Wcom.test.weather",
       {{"moved", "Bravo", 1, 1}}},
      {"an app moved out of its folder", "dock | bravo charlie Work{delta} echo | golf hotel Wcom.test.weather",
       {{"moved", "Echo", 1, 1, "Work"}}},
      {"a folder made", "dock | bravo charlie Work{delta,echo} | Play{golf,hotel} Wcom.test.weather",
       {{"folder_made", "Play", 2, nullptr}}},
      {"a folder renamed", "dock | bravo charlie Office{delta,echo} | golf hotel Wcom.test.weather",
       {{"folder_renamed", "Work", 1, 1, "Office"}}},
      {"a folder removed", "dock | bravo charlie delta echo | golf hotel Wcom.test.weather",
       {{"folder_removed", "Work", 1, 1}}},
      {"a widget added", "dock | bravo charlie Work{delta,echo} WMcom.test.news | golf hotel Wcom.test.weather",
       {{"widget_added", "News", 1, nullptr}}},
      {"a widget removed", "dock | bravo charlie Work{delta,echo} | golf hotel",
       {{"widget_removed", "Weather", 2, 2}}},
      {"pages swapped by hand: the page moved, not each item on it",
       "dock | golf hotel Wcom.test.weather | bravo charlie Work{delta,echo}",
       {{"page_moved", "", 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(store::RecordRead(store_->Root(), kUdid, Parse(base), "2026-12-01T10:00:00Z"));
    StartPhone({}, c.now);
    LoadPhone();
    json drift = State()["drift"];
    if (c.rows.empty()) {
      EXPECT_EQ(drift, nullptr);
      continue;
    }
    ASSERT_TRUE(drift.is_object()) << drift.dump();
    EXPECT_EQ(drift["since"], "2026-12-01T10:00:00Z");
    json want = json::array();
    for (const Row& r : c.rows) {
      json row = {{"kind", r.kind}, {"name", r.name}, {"list", r.list}, {"was", r.was}};
      if (!r.detail.empty()) row["detail"] = r.detail;
      want.push_back(row);
    }
    EXPECT_EQ(drift["rows"], want);
  }
}

// The section is information only: the next edit drops it; the layout
// read is the record from then on; and Corvane's own writes are not drift.
TEST_F(AfterApplyTest, TheDriftGoesAtTheNextEditAndNeverNamesCorvanesOwnWrites) {
  ASSERT_TRUE(store::RecordRead(store_->Root(), kUdid, Parse(kPhoneLayout), "2026-12-01T10:00:00Z"));
  StartPhone({}, "dock | charlie bravo | delta");
  LoadPhone();
  ASSERT_TRUE(State()["drift"].is_object());
  Edit("dock | bravo charlie | delta");
  EXPECT_EQ(State()["drift"], nullptr);
  std::optional<store::Known> known = store::LastKnown(store_->Root(), kUdid);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->layout, Parse("dock | charlie bravo | delta"));
  EXPECT_NE(known->when, "2026-12-01T10:00:00Z");

  ASSERT_EQ(Apply()["confidence"], "visible");
  json refreshed = Post("/api/refresh", json::object());
  EXPECT_EQ(refreshed["ok"], true);
  EXPECT_EQ(refreshed["drift"], nullptr);
  EXPECT_EQ(State()["drift"], nullptr);
  // Offline, nothing is compared and nothing recorded.
  const std::string fixture = folder_.path() + "/fixture.plist";
  std::ofstream(fixture) << plist::WriteXML(plist::Value(plist::Array(Parse("dock | delta"))));
  ASSERT_TRUE(studio_->LoadFixture(fixture, nullptr));
  EXPECT_EQ(State()["drift"], nullptr);
  EXPECT_EQ(store::LastKnown(store_->Root(), kUdid)->layout, Parse("dock | bravo charlie | delta"));
}

}  // namespace
}  // namespace corvane::server
