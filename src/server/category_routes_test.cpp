// Arranging by App Store category over real HTTP on loopback, with a fake
// lookup service on loopback standing in for the store.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "model/test_layout_text.h"
#include "catalog/test_store.h"
#include "net/test_service.h"
#include "server/test_session.h"
#include "store/test_folder.h"

namespace corvane::server {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using model::testing::Parse;
using model::testing::Show;
using net::testing::Answer;
using net::testing::FakeService;
using net::testing::QueryValue;
using net::testing::Seen;
using net::testing::SplitCommas;

// Ids starting "g" are games, "f" finance, "h" health; others unknown.
Answer StoreAnswer(const Seen& seen) {
  // The first letter alone decides. An id such as u1 gets an empty category, which the suggest
  // test relies on to have one app that is not counted as known.
  return catalog::testing::LookupAnswer(seen, [](const std::string& id) -> std::string {
    return id[0] == 'g' ? "Games" : id[0] == 'f' ? "Finance" : id[0] == 'h' ? "Health & Fitness" : "";
  });
}

class CategoryRoutesTest : public testing::SessionHttpTest {
 protected:
  // The installed apps are listed apart from the layout, so a test can have apps installed that
  // are on no page, and tiles such as x that are not among the installed apps.
  void Start(const char* layout, const std::vector<std::string>& user_apps, const std::string& lookup_url) {
    Load(Parse(layout));
    studio_->WithState([&](SessionState& s) {
      for (const std::string& id : user_apps) s.apps.push_back({id, id, "User", "", ""});
      // System apps are never grouped, whatever the store says of them.
      s.apps.push_back({"g.system", "System Game", "System", "", ""});
    });
    // The lookup address reaches the server through the preferences file, so it has to be written
    // before the first request that asks for categories.
    store::testing::WriteFile(folder_ / "prefs.json", json{{"services", {{"lookup_url", lookup_url}}}}.dump());
    studio_->catalog().SetTiming({2s, 10ms});
  }
  // Sends the current revision, so a refusal seen by these tests comes from the arranging itself
  // and not from a stale view.
  json Arrange(int list) { return Post("/api/arrange", {{"mode", "category"}, {"list", list}, {"rev", Rev()}}); }
  std::string Shown() const { return Show(Working()); }
};

// Of nine user apps, u1 has no category, hence 8 known. Finance has two apps, below the minimum of
// three, so it makes no group although both count as known. "Health & Fitness" is shortened to
// "Health", and the ids come back sorted although g3 was installed first.
TEST_F(CategoryRoutesTest, SuggestGroupsTheUserAppsAndAsksOnlyOnce) {
  FakeService service(StoreAnswer);
  Start("d | g1 x", {"g3", "g1", "f1", "g2", "f2", "h1", "h2", "h3", "u1"}, service.Base());
  json first = Post("/api/suggest", nullptr);
  EXPECT_EQ(first, (json{{"ok", true},
                         {"known", 8},
                         {"groups", {{"Games", {"g1", "g2", "g3"}}, {"Health", {"h1", "h2", "h3"}}}}}));
  EXPECT_EQ(service.Requests().size(), 1u);
  // The ids are asked for in installed order, and g.system is absent because only apps of type
  // "User" are collected.
  EXPECT_EQ(SplitCommas(QueryValue(service.Requests()[0].target, "bundleId")),
            (std::vector<std::string>{"g3", "g1", "f1", "g2", "f2", "h1", "h2", "h3", "u1"}));
  // The repeated answer must be equal without a second request, so it has to come from what the
  // catalog kept.
  EXPECT_EQ(Post("/api/suggest", nullptr), first);
  EXPECT_EQ(service.Requests().size(), 1u);
}

// A failed lookup is not an error for the editor: the answer is still ok, with `groups` as an
// empty object rather than null.
TEST_F(CategoryRoutesTest, SuggestWithTheServiceUnreachableAndNothingCached) {
  Start("d | g1", {"g1", "g2", "g3"}, "http://127.0.0.1:1");
  EXPECT_EQ(Post("/api/suggest", nullptr), (json{{"ok", true}, {"known", 0}, {"groups", json::object()}}));
}

// Games and Finance both have three installed apps and so pass the minimum, but only page 1 is
// rearranged. Its two games become a folder at the end of the page, the lone f1 stays loose, and
// g3 on page 2 is not pulled in.
TEST_F(CategoryRoutesTest, ArrangeMakesFoldersAsOneUndoStep) {
  FakeService service(StoreAnswer);
  Start("d | g1 x f1 g2 | g3", {"g1", "g2", "g3", "f1", "f2", "f3"}, service.Base());
  json arranged = Arrange(1);
  ASSERT_EQ(arranged["ok"], true) << arranged.dump();
  EXPECT_EQ(arranged["folders"], json::array({"Games (2)"}));
  EXPECT_EQ(arranged["rev"], 1);
  EXPECT_EQ(Shown(), "d | x f1 Games{g1,g2} | g3");
  EXPECT_EQ(Post("/api/undo", {{"rev", 1}})["ok"], true);
  EXPECT_EQ(Shown(), "d | g1 x f1 g2 | g3");
  EXPECT_EQ(service.Requests().size(), 1u);
}

// Page 1 holds a single app of each category, so no folder can be made. List 0 is the dock and
// list 2 is past the end; the route checks that the page exists before it looks anything up.
TEST_F(CategoryRoutesTest, ArrangeRefusalsChangeNothing) {
  FakeService service(StoreAnswer);
  Start("d | g1 f1 x", {"g1", "g2", "g3", "f1", "f2", "f3"}, service.Base());
  const testing::History before = Snapshot();
  const std::pair<int, const char*> cases[] = {
      {1, "No App Store category on this page has enough apps to make a folder."},
      {0, "That page could not be found. Please try again."},
      {2, "That page could not be found. Please try again."},
  };
  for (auto [list, error] : cases) {
    json refused = Arrange(list);
    EXPECT_EQ(refused["ok"], false) << list;
    EXPECT_EQ(refused["error"], error) << list;
    EXPECT_EQ(Snapshot(), before) << list;
  }
  // Only the existing page asked the store.
  EXPECT_EQ(service.Requests().size(), 1u);
}

// The catalog's lock is not held across a request: dropping one app onto
// another while categories are being fetched is answered at once, and
// the folder is named from what the catalog already knew.
TEST_F(CategoryRoutesTest, ADropIsAnsweredWhileTheStoreIsSlow) {
  auto service = std::make_unique<FakeService>([](const Seen& seen) {
    Answer answer = StoreAnswer(seen);
    answer.delay = 5s;
    return answer;
  });
  Start("d | g1 f1 x", {"g1", "f1", "u1"}, service->Base());
  // Both dropped apps are known beforehand, so the folder can be named without the store. u1 is
  // left out of the seed so that suggest still has something to ask.
  studio_->catalog().Seed({{"g1", {"G", "Games"}}, {"f1", {"F", "Finance"}}});
  std::thread suggest([&] { Post("/api/suggest", nullptr); });
  // Waits up to 5 s (500 times 10 ms) for the request to arrive, so that the drop below really
  // happens while the lookup is under way.
  for (int i = 0; i < 500 && service->Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(service->Requests().size(), 1u);

  auto started = std::chrono::steady_clock::now();
  json dropped = Post("/api/edit", {{"op", "new_folder"}, {"from", "t1.0"}, {"into", "t1.1"}, {"rev", Rev()}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  ASSERT_EQ(dropped["ok"], true) << dropped.dump();
  EXPECT_EQ(dropped["name"], "Finance");
  EXPECT_EQ(Shown(), "d | Finance{f1,g1} x");
  service.reset();  // cuts the slow answer short
  suggest.join();
}

// The folder is named after the app dropped onto: f1 gives "Health", not the "Games" of g1. That
// folder then takes slot 0, so t1.1 and t1.2 are u1 and u2, which the catalog does not know, and
// the default name is used.
TEST_F(CategoryRoutesTest, FolderNamesComeFromTheCatalogOrTheDefault) {
  Start("d | g1 f1 u1 u2", {}, "http://127.0.0.1:1");
  studio_->catalog().Seed({{"g1", {"G", "Games"}}, {"f1", {"F", "Health & Fitness"}}});
  json named = Post("/api/edit", {{"op", "new_folder"}, {"from", "t1.0"}, {"into", "t1.1"}, {"rev", Rev()}});
  EXPECT_EQ(named["name"], "Health");
  json plain = Post("/api/edit", {{"op", "new_folder"}, {"from", "t1.1"}, {"into", "t1.2"}, {"rev", Rev()}});
  EXPECT_EQ(plain["name"], "New Folder");
}

}  // namespace
}  // namespace corvane::server
