/*
 * Checks the exact text of prefs.json, what decoding keeps of bad input, and how the store copes
 * when the file is damaged, oversized, missing, cut off in writing or changed by several threads.
 * Outside the decoding table, the tests drive a Store over a temporary folder and then look at the
 * folder too, since a load may rename the file aside. Saves read before they write: SavePrefs
 * takes the services from disk and UpdatePrefs the entire record, so saving over a planted file
 * runs the load path as well.
 */
#include "store/prefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "store/files.h"
#include "store/test_folder.h"

namespace corvane::store {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::TreeUnder;
using testing::WriteFile;

TEST(PrefsTest, FileTextIsExact) {
  struct Case {
    const char* label;
    Prefs prefs;
    std::string text;
  };
  // The braces fill a Prefs by position: onboarded, ui, pinned, services.
  const Case cases[] = {
      {"empty record", {}, "{\n  \"onboarded\": false\n}"},
      {"every field",
       {true, {{"zoom", "1.5"}, {"theme", "<dark>"}}, {"com.apple.mobilesafari", "com.example.notes"}, {}},
       "{\n"
       "  \"onboarded\": true,\n"
       "  \"ui\": {\n"
       "    \"theme\": \"\\u003cdark\\u003e\",\n"
       "    \"zoom\": \"1.5\"\n"
       "  },\n"
       "  \"pinned\": [\n"
       "    \"com.apple.mobilesafari\",\n"
       "    \"com.example.notes\"\n"
       "  ]\n"
       "}"},
      {"pinned only", {false, {}, {"a"}, {}}, "{\n  \"onboarded\": false,\n  \"pinned\": [\n    \"a\"\n  ]\n}"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    Store store(dir.path());
    ASSERT_TRUE(store.SavePrefs(c.prefs.onboarded, c.prefs.ui, c.prefs.pinned)) << c.label;
    EXPECT_EQ(ReadFile(dir / "prefs.json"), c.text) << c.label;
    EXPECT_EQ(store.LoadPrefs(), c.prefs) << c.label;
    // A lone prefs.json shows that the atomic write left no temporary file and that the load did
    // not set the file aside.
    EXPECT_EQ(TreeUnder(dir.path()), std::set<std::string>{"prefs.json"}) << c.label;
  }
}

// DecodePrefs sees only text, so nothing is renamed here. Text that is not an object gives the
// empty record, as does an object in which no field is usable.
TEST(PrefsTest, DecodingKeepsWhatItCanRead) {
  struct Case {
    const char* label;
    std::string text;
    Prefs want;
  };
  // List elements are judged one by one: ["a", 1, {"b": 2}, "c"] gives a and c in that order, and
  // an id of 256 bytes is dropped while the "b" after it stays.
  const Case cases[] = {
      {"not JSON", "{\"onboarded\": true", {}},
      {"empty file", "", {}},
      {"not an object", "[true]", {}},
      {"onboarded of the wrong type", R"({"onboarded": "yes", "pinned": ["a"]})", {false, {}, {"a"}, {}}},
      {"ui of the wrong type", R"({"onboarded": true, "ui": ["x"], "pinned": ["a"]})", {true, {}, {"a"}, {}}},
      {"ui entry of the wrong type", R"({"ui": {"a": "1", "b": 2, "c": null}})", {false, {{"a", "1"}}, {}, {}}},
      {"pinned of the wrong type",
       R"({"onboarded": true, "pinned": "a", "ui": {"k": "v"}})",
       {true, {{"k", "v"}}, {}, {}}},
      {"pinned element of the wrong type", R"({"pinned": ["a", 1, {"b": 2}, "c"]})", {false, {}, {"a", "c"}, {}}},
      {"null fields and unknown keys", R"({"onboarded": null, "ui": null, "later": 1})", {}},
      {"pinned ids that are not bundle ids",
       R"({"pinned": ["com.example.a", "", "a b", "../x", "com.example.b"]})",
       {false, {}, {"com.example.a", "com.example.b"}, {}}},
      {"a pinned id over 255 bytes",
       R"({"pinned": [")" + std::string(256, 'a') + R"(", "b"]})",
       {false, {}, {"b"}, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePrefs(c.text), c.want) << c.label;
}

TEST(PrefsTest, PlantedFilesCannotMakeEveryReadSlow) {
  TempFolder dir;
  Store store(dir.path());
  // More than the 200 pins the route allows: the rest is never read.
  nlohmann::json many = nlohmann::json::array();
  // The ids run from app0 to app299. ParsePrefs stops once it holds kMaxPinned, which is 200, so
  // the last one kept is app199.
  for (int i = 0; i < 300; ++i) many.push_back("app" + std::to_string(i));
  WriteFile(dir / "prefs.json", nlohmann::json{{"onboarded", true}, {"pinned", many}}.dump());
  Prefs capped = store.LoadPrefs();
  // Too many pins shorten the list but do not make the file damaged, so the other fields still
  // count.
  EXPECT_TRUE(capped.onboarded);
  ASSERT_EQ(capped.pinned.size(), kMaxPinned);
  EXPECT_EQ(capped.pinned.back(), "app199");

  // A file far larger than any Corvane writes is damaged, not read whole.
  WriteFile(dir / "prefs.json",
            R"({"onboarded": true, "pad": ")" + std::string(kMaxPrefsBytes, 'x') + R"("})");
  // The text is sound JSON with "onboarded" true, so an empty record means the size cap refused
  // it: the padding alone is kMaxPrefsBytes long, and the text around it takes the file over.
  EXPECT_EQ(store.LoadPrefs(), Prefs{});
}

// A prefs.json that cannot be read as settings is set aside, never
// silently replaced by defaults at the next save: its hand-written
// services would be lost.
TEST(PrefsTest, ADamagedFileIsSetAsideOnceAndTheNextSaveKeepsIt) {
  struct Case {
    const char* label;
    std::function<void(const std::string& path)> plant;
  };
  TempFolder outside;
  // Sound settings on purpose: if the link were followed, the load would return "onboarded" true
  // and the comparison with the empty record would fail.
  WriteFile(outside / "elsewhere.json", R"({"onboarded": true, "services": {"planner_model": "m"}})");
  // The comma after "m" is what makes the parser refuse the text; without it this would be an
  // ordinary file.
  const std::string services_by_hand = R"({"onboarded": true, "services": {"planner_model": "m",}})";
  const Case cases[] = {
      {"a trailing comma", [&](const std::string& p) { WriteFile(p, services_by_hand); }},
      {"not JSON at all", [](const std::string& p) { WriteFile(p, "onboarded = yes"); }},
      {"over the size cap",
       [](const std::string& p) {
         WriteFile(p, R"({"pad": ")" + std::string(kMaxPrefsBytes, 'x') + R"("})");
       }},
      {"a link, which is not followed",
       [&](const std::string& p) { std::filesystem::create_symlink(outside / "elsewhere.json", p); }},
      {"a FIFO, which cannot hold the read",
       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    Store store(dir.path());
    const std::string path = dir / "prefs.json";
    c.plant(path);
    // This load does the renaming. The calls below depend on that order: the flag is set only once
    // the rename has worked.
    EXPECT_EQ(store.LoadPrefs(), Prefs{}) << c.label;
    EXPECT_TRUE(store.TakePrefsDamaged()) << c.label;
    EXPECT_FALSE(store.TakePrefsDamaged()) << c.label << ": told once";
    // symlink_status looks at the entry itself, so the link case is judged by the renamed link and
    // not by the file it points to.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path + ".damaged"))) << c.label;
    // The damaged file has already moved, so the load inside this save finds nothing at prefs.json
    // and starts from the empty record. It renames nothing, which leaves the copy set aside alone.
    ASSERT_TRUE(store.SavePrefs(true, {{"theme", "dark"}}, {})) << c.label;
    EXPECT_EQ(store.LoadPrefs(), (Prefs{true, {{"theme", "dark"}}, {}, {}})) << c.label;
    EXPECT_FALSE(store.TakePrefsDamaged()) << c.label;
  }
  TempFolder dir;
  Store store(dir.path());
  WriteFile(dir / "prefs.json", services_by_hand);
  // No LoadPrefs comes first here: SavePrefs itself loads the file to carry its services over, and
  // that is what sets it aside before the new one is written.
  ASSERT_TRUE(store.SavePrefs(false, {}, {}));
  EXPECT_EQ(ReadFile(dir / "prefs.json.damaged"), services_by_hand)
      << "kept byte for byte for the user to mend";
  EXPECT_EQ(ReadFile(outside / "elsewhere.json"),
            R"({"onboarded": true, "services": {"planner_model": "m"}})");
}

// The line between skipped and damaged: once the text parses as an object, ParsePrefs returns a
// record, so the store neither renames the file nor raises the flag.
TEST(PrefsTest, AFieldOfTheWrongTypeIsSkippedAndTheFileKept) {
  TempFolder dir;
  Store store(dir.path());
  WriteFile(dir / "prefs.json", R"({"onboarded": "yes", "pinned": ["com.example.a"]})");
  EXPECT_EQ(store.LoadPrefs(), (Prefs{false, {}, {"com.example.a"}, {}}));
  EXPECT_FALSE(store.TakePrefsDamaged());
  EXPECT_FALSE(std::filesystem::exists(dir / "prefs.json.damaged"));
}

TEST(PrefsTest, MissingFileIsTheEmptyRecordAndSavingMakesTheFolder) {
  TempFolder dir;
  Store store(dir / "home/.corvane");
  // A missing file returns early, before the rename, so a first start is not taken for damage.
  EXPECT_EQ(store.LoadPrefs(), Prefs{});
  ASSERT_TRUE(store.SavePrefs(true, {}, {}));
  EXPECT_EQ(ReadFile(dir / "home/.corvane/prefs.json"), "{\n  \"onboarded\": true\n}");
}

TEST(PrefsTest, FailedSaveKeepsTheEarlierSettings) {
  TempFolder dir;
  Store store(dir.path());
  ASSERT_TRUE(store.SavePrefs(true, {{"zoom", "2"}}, {}));
  // The new text passes 16 bytes before the value of "onboarded" is written, so the write is cut
  // off in the temporary file and the rename over prefs.json is not reached.
  testing::ScopedFileSizeLimit limit(16);
  auto saved = store.SavePrefs(true, {{"zoom", "3"}}, {"com.example.a", "com.example.b"});
  limit.Restore();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(),
            "Your settings could not be saved. Please check that your Mac has free disk space, and then "
            "try again.");
  EXPECT_EQ(saved.error().kind(), ErrorKind::kStore);
  EXPECT_EQ(store.LoadPrefs(), (Prefs{true, {{"zoom", "2"}}, {}, {}}));
  EXPECT_EQ(TreeUnder(dir.path()), std::set<std::string>{"prefs.json"});
}

TEST(PrefsTest, EverySaveCarriesTheServicesThrough) {
  TempFolder dir;
  Store store(dir.path());
  WriteFile(dir / "prefs.json",
            R"({"services": {"update_url": "https://u.example/", "lookup_url": "http://127.0.0.1:9",)"
            R"( "later": 3, "deep": {"x": [1]}}, "onboarded": true})");
  // "deep" is absent because ParsePrefs drops nested values; "later" stays, as an unknown but flat
  // setting is kept.
  const nlohmann::json services = {{"lookup_url", "http://127.0.0.1:9"}, {"update_url", "https://u.example/"},
                                   {"later", 3}};
  EXPECT_EQ(store.LoadPrefs().services, services);
  // SavePrefs has no parameter for services, so it must read them back from the file; the
  // UpdatePrefs below keeps them by changing a loaded record. Both ways of saving are tried in
  // turn.
  ASSERT_TRUE(store.SavePrefs(false, {{"zoom", "2"}}, {"com.example.a"}));
  ASSERT_TRUE(store.UpdatePrefs([](Prefs& p) { p.pinned.clear(); }));
  EXPECT_EQ(store.LoadPrefs(), (Prefs{false, {{"zoom", "2"}}, {}, services}));
  EXPECT_EQ(ReadFile(dir / "prefs.json"),
            "{\n  \"onboarded\": false,\n  \"ui\": {\n    \"zoom\": \"2\"\n  },\n  \"services\": {\n"
            "    \"later\": 3,\n    \"lookup_url\": \"http://127.0.0.1:9\",\n"
            "    \"update_url\": \"https://u.example/\"\n  }\n}");
}

// UpdatePrefs holds prefs_mu_ from load to save. If it let go in between, two threads could start
// from the same list and the later save would drop the other's pin.
TEST(PrefsTest, ConcurrentUpdatesLoseNoChange) {
  TempFolder dir;
  Store store(dir.path());
  // 8 threads with 10 pins make 80, below kMaxPinned; beyond 200 the load would cut the list and
  // the count would fail for another reason.
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string bundle = "app." + std::to_string(t) + "." + std::to_string(i);
        EXPECT_TRUE(store.UpdatePrefs([&](Prefs& p) { p.pinned.push_back(bundle); }));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store.LoadPrefs().pinned.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace corvane::store
