// The catalog against a fake lookup service on loopback: what it asks,
// what it keeps, and what it refuses to learn from a failed request.

#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "catalog/test_store.h"
#include "net/test_service.h"
#include "store/test_folder.h"

namespace corvane::catalog {
namespace {

using namespace std::chrono_literals;
using net::testing::Answer;
using net::testing::FakeService;
using net::testing::QueryValue;
using net::testing::Seen;
using net::testing::SplitCommas;
using store::testing::ReadFile;
using store::testing::TempFolder;
using store::testing::WriteFile;

// The store's answer for the ids asked: ids starting "game" are games,
// "fin" finance, anything else unknown to the store.
Answer StoreAnswer(const Seen& seen) {
  // The empty genre returned for other ids stands for an app the store does not know.
  return testing::LookupAnswer(
      seen, [](const std::string& id) { return id.starts_with("game") ? "Games" : id.starts_with("fin") ? "Finance" : ""; },
      "App ");
}

// Recovers the ids of one request from its query, so tests can compare them with what was passed
// to Lookup.
std::vector<std::string> Asked(const Seen& seen) { return SplitCommas(QueryValue(seen.target, "bundleId")); }

// Gives each test its own temporary folder and catalog path. dir_ must stay declared before path_,
// whose initialiser uses it.
class CatalogTest : public ::testing::Test {
 protected:
  // Opening twice in one test reads the same path_, so the second catalog starts from what the
  // first one saved.
  std::unique_ptr<Catalog> Open(const std::string& endpoint) {
    auto catalog = Catalog::Load(path_, net::CurlClient(), [endpoint] { return endpoint; });
    // A 2 s request timeout and a 100 ms pause, in the order of Timing's fields.
    catalog->SetTiming({2s, 100ms});
    return catalog;
  }
  TempFolder dir_;
  std::string path_ = dir_ / "catalog.json";
};

TEST_F(CatalogTest, AsksInBatchesOfFiftyWithAPauseBetween) {
  FakeService service(StoreAnswer);
  // The extra slash checks that joining the address and "/lookup" does not double it; the target's
  // start is compared below.
  auto catalog = Open(service.Base() + "/");
  std::vector<std::string> ids;
  for (int i = 0; i < 120; ++i) ids.push_back("game" + std::to_string(i));
  ids.push_back("game0");  // met before: asked and answered once
  ids.push_back("");       // ignored
  std::vector<std::string> lines;
  Entries found = catalog->Lookup(ids, [&](const std::string& line) { lines.push_back(line); });

  std::vector<Seen> seen = service.Requests();
  // 120 distinct ids make batches of 50, 50 and 20.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Asked(seen[0]).size(), 50u);
  EXPECT_EQ(Asked(seen[1]).size(), 50u);
  // The last batch holds the last ids passed in, so input order is kept. Sorted as text, "game99"
  // would come last instead.
  EXPECT_EQ(Asked(seen[2]), (std::vector<std::string>{"game100", "game101", "game102", "game103", "game104",
                                                      "game105", "game106", "game107", "game108", "game109",
                                                      "game110", "game111", "game112", "game113", "game114",
                                                      "game115", "game116", "game117", "game118", "game119"}));
  EXPECT_TRUE(seen[0].target.starts_with("/lookup?bundleId=game0,game1,"));
  // Compares when the requests were seen, so the pause must really lie between them.
  EXPECT_GE(seen[1].at - seen[0].at, 100ms);
  EXPECT_GE(seen[2].at - seen[1].at, 100ms);
  EXPECT_EQ(lines, (std::vector<std::string>{"categorised 50/120", "categorised 100/120", "categorised 120/120"}));
  // 122 ids went in; the repeated one and the empty one add no answers.
  ASSERT_EQ(found.size(), 120u);
  EXPECT_EQ(found["game7"], (Entry{"App game7", "Games"}));
  EXPECT_FALSE(found.contains(""));
}

TEST_F(CatalogTest, RemembersAppsTheStoreDoesNotKnowAndAsksOnce) {
  FakeService service(StoreAnswer);
  auto catalog = Open(service.Base());
  Entries found = catalog->Lookup({"fin.bank", "com.example.sideloaded"});
  EXPECT_EQ(found["com.example.sideloaded"], Entry{});
  EXPECT_EQ(found["fin.bank"], (Entry{"App fin.bank", "Finance"}));
  // A known but unnamed app is an empty Entry, while one never asked about is nullopt. The
  // difference decides whether a later Lookup sends a request.
  EXPECT_EQ(catalog->Cached("com.example.sideloaded"), Entry{});
  EXPECT_EQ(catalog->Cached("com.example.never"), std::nullopt);

  // The ids come in another order, but Entries is a sorted map, so the answers still compare
  // equal.
  EXPECT_EQ(catalog->Lookup({"com.example.sideloaded", "fin.bank"}), found);
  EXPECT_EQ(service.Requests().size(), 1u);

  // The file is the exact compact form, and a new run starts from it.
  EXPECT_EQ(ReadFile(path_),
            R"({"com.example.sideloaded":{"genre":"","name":""},"fin.bank":{"genre":"Finance","name":"App fin.bank"}})");
  // Masking with perms::all compares the whole mode: read and write for the owner and nothing for
  // anyone else.
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0600));
  auto reopened = Open(service.Base());
  // The same answers with the request count still at 1 show that the empty entry was read back
  // from the file too.
  EXPECT_EQ(reopened->Lookup({"fin.bank", "com.example.sideloaded"}), found);
  EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(CatalogTest, AFailedRequestTeachesNothing) {
  struct Case {
    const char* label;
    Answer answer;
    std::string line;
  };
  const Case cases[] = {
      {"rate limited", {503, "<html>Slow down</html>"}, "lookup failed (the service answered HTTP 503); using cache only"},
      {"not JSON", {200, "<html>maintenance</html>"}, "lookup failed (the service's answer was not understood); using cache only"},
      {"no results", {200, R"({"errorMessage": "x"})"}, "lookup failed (the service's answer was not understood); using cache only"},
      {"too deep", {200, std::string(100, '[') + std::string(100, ']')},
       "lookup failed (the service's answer was not understood); using cache only"},
  };
  for (const Case& c : cases) {
    // The end of the previous round saved "game.a". Left in place, the file would make it known
    // and no request would be sent.
    std::filesystem::remove(path_);
    FakeService service([&](const Seen&) { return c.answer; });
    auto catalog = Open(service.Base());
    std::vector<std::string> lines;
    EXPECT_EQ(catalog->Lookup({"game.a"}, [&](const std::string& l) { lines.push_back(l); }), Entries{}) << c.label;
    // Exactly one line: a failed batch reports no "categorised" progress.
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.label;
    // Absent, not an empty entry, which would stop the retry below.
    EXPECT_EQ(catalog->Cached("game.a"), std::nullopt) << c.label;
    // The same catalog asks again once the service recovers, giving two requests in this round.
    service.SetHandler(StoreAnswer);
    EXPECT_EQ(catalog->Lookup({"game.a"})["game.a"].genre, "Games") << c.label;
    EXPECT_EQ(service.Requests().size(), 2u) << c.label;
  }
}

TEST_F(CatalogTest, AFailingSecondBatchKeepsTheFirst) {
  int calls = 0;
  // Only the second request fails. Later ones succeed, so the retry at the end of the test can
  // finish.
  FakeService service([&](const Seen& seen) { return ++calls == 2 ? Answer{500, ""} : StoreAnswer(seen); });
  auto catalog = Open(service.Base());
  // Seeded, so it is never requested: the progress lines count to 120 although 121 ids are passed.
  catalog->Seed({{"fin.known", {"Known", "Finance"}}});
  std::vector<std::string> ids = {"fin.known"};
  for (int i = 0; i < 120; ++i) ids.push_back("game" + std::to_string(i));
  std::vector<std::string> lines;
  Entries found = catalog->Lookup(ids, [&](const std::string& l) { lines.push_back(l); });
  // The third batch is not tried after the second fails.
  EXPECT_EQ(service.Requests().size(), 2u);
  EXPECT_EQ(lines, (std::vector<std::string>{"categorised 50/120",
                                             "lookup failed (the service answered HTTP 500); using cache only"}));
  // The 50 of the first batch and the seeded one.
  EXPECT_EQ(found.size(), 51u);
  EXPECT_TRUE(found.contains("fin.known"));
  EXPECT_TRUE(found.contains("game49"));
  EXPECT_FALSE(found.contains("game50"));
  // The file is written even though the lookup ended in a failure.
  EXPECT_NE(ReadFile(path_).find("\"game49\""), std::string::npos);

  // 70 ids are still unknown, so this sends batches of 50 and 20, requests three and four.
  found = catalog->Lookup(ids);
  EXPECT_EQ(found.size(), 121u);
  std::vector<Seen> seen = service.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(Asked(seen[2]).front(), "game50");
  EXPECT_EQ(Asked(seen[3]).back(), "game119");
}

TEST_F(CatalogTest, HostileIdsArriveIntact) {
  FakeService service(StoreAnswer);
  auto catalog = Open(service.Base());
  // Characters with a meaning in a query. Unescaped, the first id would start a second bundleId
  // parameter, "#" would end the query, "+" could be read as a space and "%20" would be decoded.
  // None holds a comma, since the helper splits on it.
  const std::vector<std::string> ids = {"a&bundleId=b", "c#d", "e f", "g+h", "fin.\xC3\xA9t\xC3\xA9", "i%20j", "k/../l"};
  catalog->Lookup(ids);
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(Asked(service.Requests()[0]), ids);
  EXPECT_EQ(catalog->Cached("fin.\xC3\xA9t\xC3\xA9")->genre, "Finance");
}

TEST_F(CatalogTest, NoRequestWithoutAUsableAddress) {
  FakeService service(StoreAnswer);
  for (std::string endpoint : {std::string(), std::string("http://lookup.example.net"), std::string("ftp://127.0.0.1")}) {
    auto catalog = Open(endpoint);
    std::vector<std::string> lines;
    EXPECT_EQ(catalog->Lookup({"game.a"}, [&](const std::string& l) { lines.push_back(l); }), Entries{});
    ASSERT_EQ(lines.size(), 1u) << endpoint;
    // The reason in the brackets depends on the address, so only the common start is compared.
    EXPECT_TRUE(lines[0].starts_with("lookup failed (")) << lines[0];
  }
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(CatalogTest, ADamagedFileIsSetAsideAndABadEntrySkipped) {
  // JSON cut off in the middle of a string, as a half-written file would be.
  WriteFile(path_, "{\"a\": {\"genre\": \"Ga");
  auto catalog = Open("");
  EXPECT_EQ(catalog->Cached("a"), std::nullopt);
  EXPECT_EQ(ReadFile(path_ + ".damaged"), "{\"a\": {\"genre\": \"Ga");
  // The file was moved, not copied, so the path is free for the next save.
  EXPECT_FALSE(std::filesystem::exists(path_));

  // Four forms in one file: a missing name is taken as empty, a value that is not an object is
  // skipped, a genre that is a number counts as absent while its name is kept, and an empty id is
  // skipped.
  WriteFile(path_, R"({"a": {"genre": "Games"}, "b": "x", "c": {"genre": 5, "name": "C"}, "": {}})");
  catalog = Open("");
  EXPECT_EQ(catalog->Cached("a"), (Entry{"", "Games"}));
  EXPECT_EQ(catalog->Cached("b"), std::nullopt);
  EXPECT_EQ(catalog->Cached("c"), (Entry{"C", ""}));
}

TEST_F(CatalogTest, ThePhonesGenresComeFirst) {
  FakeService service([](const Seen& seen) {
    nlohmann::json results = nlohmann::json::array();
    for (const std::string& id : Asked(seen)) results.push_back({{"bundleId", id}, {"primaryGenreName", "Store"}});
    // The store also names an app nobody asked for, which the phone knew.
    results.push_back({{"bundleId", "phone.app"}, {"primaryGenreName", "Store"}});
    return Answer{200, nlohmann::json{{"results", results}}.dump()};
  });
  auto catalog = Open(service.Base());
  // The reply also teaches "phone.app" with the genre "Store", so the Seed that follows has a
  // store entry to replace.
  catalog->Lookup({"was.unknown"});
  // Only the first is taken. The second has no genre and the third has a line break in it, and
  // both are refused whole.
  catalog->Seed({{"phone.app", {"Phone App", "Music"}}, {"no.genre", {"X", ""}}, {"bad", {"", "Ga\nmes"}}});
  EXPECT_EQ(catalog->Cached("phone.app"), (Entry{"Phone App", "Music"}));
  EXPECT_EQ(catalog->Cached("no.genre"), std::nullopt);
  EXPECT_EQ(catalog->Cached("bad"), std::nullopt);
  // "phone.app" is known and so not asked for, but the reply names it anyway; its seeded genre
  // must survive that.
  catalog->Lookup({"phone.app", "other"});
  EXPECT_EQ(Asked(service.Requests().back()), std::vector<std::string>{"other"});
  EXPECT_EQ(catalog->Cached("phone.app")->genre, "Music");
}

TEST_F(CatalogTest, CachedNeverWaitsForARequest) {
  // The 5 s delay is longer than the 2 s request timeout, so the lookup stays busy throughout the
  // measurement.
  auto service = std::make_unique<FakeService>([](const Seen&) { return Answer{200, "{}", 5s}; });
  auto catalog = Open(service->Base());
  catalog->Seed({{"fin.a", {"A", "Finance"}}});
  std::thread lookup([&] { catalog->Lookup({"game.slow"}); });
  while (service->Requests().empty()) std::this_thread::sleep_for(10ms);
  // Measured once the service has seen the request, so the lookup is waiting for its reply by now.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(catalog->Cached("fin.a")->genre, "Finance");
  // Had Cached waited for the lookup, it could have taken up to the 2 s timeout; 500 ms leaves
  // room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  service.reset();  // cuts the delayed answer short
  // Joined before the catalog goes out of scope, as the thread still uses it.
  lookup.join();
}

TEST(GroupTest, KeepsGroupsOfTheMinimumUnderTheirShortNames) {
  Entries entries = {{"h1", {"", "Health & Fitness"}}, {"h2", {"", "Health"}}, {"h3", {"", "Health & Fitness"}},
                     {"g1", {"", "Games"}},            {"g2", {"", "Games"}},  {"u1", {"", ""}},
                     {"b1", {"", "Books"}},            {"b2", {"", "Book"}},   {"b3", {"", "Books"}}};
  // Deliberately out of order, so the expected lists show the sorting. "u1" has an empty genre and
  // "missing" has no entry; both are left out.
  std::vector<std::string> ids = {"h3", "g1", "h1", "u1", "g2", "h2", "b3", "b2", "b1", "missing"};
  // "Health" and "Reading" reach three only because two store names share each folder; "Games" has
  // two and is dropped.
  EXPECT_EQ(Group(ids, entries, 3), (std::map<std::string, std::vector<std::string>>{
                                        {"Health", {"h1", "h2", "h3"}}, {"Reading", {"b1", "b2", "b3"}}}));
  // The minimum is inclusive: a group of exactly two stays.
  EXPECT_EQ(Group(ids, entries, 2).at("Games"), (std::vector<std::string>{"g1", "g2"}));
  const std::pair<const char*, const char*> aliases[] = {
      {"Photo & Video", "Photo/Video"}, {"Food & Drink", "Food"}, {"Social Networking", "Social"},
      {"Developer Tools", "Developer"}, {"Graphics & Design", "Design"}, {"Finance", "Finance"}};
  for (auto [store, folder] : aliases) EXPECT_EQ(GenreAlias(store), folder);
}

}  // namespace
}  // namespace corvane::catalog
