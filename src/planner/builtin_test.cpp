#include "planner/builtin.h"

#include <gtest/gtest.h>

namespace corvane::planner {
namespace {

const std::vector<PlanApp> kApps = {
    {"a1", "Chess", "Games"},          {"a2", "Bank", "Finance"},           {"a3", "Go", "Games"},
    {"a4", "Wallet", "Finance"},       {"a5", "Uber", "Travel"},            {"a6", "Lyft", "Travel"},
    {"a7", "Odd", ""},                 {"a8", "Lego", "Kids"},              {"a9", "Toca", "Kids"},
    {"a10", "Strava", "Health & Fitness"}, {"a11", "Yoga", "Health & Fitness"}, {"a12", "Slack", "Business"},
    {"a13", "Notes", "Productivity"},  {"a14", "Waze", "Navigation"},
};
const std::vector<ExistingFolder> kFolders = {{"f1", "Trips", {"Airbnb"}}, {"f2", " travel ", {"Trainline"}}};

PlanFolder New(std::string name, std::vector<std::string> apps) { return {std::move(name), std::move(apps), {}}; }

TEST(BuiltinPlannerTest, MakesOneFolderPerKindNamedInTheUsersOrderAndWords) {
  const std::string unknown = "1 app without a known App Store category is left where it is.";
  struct Case {
    const char* prompt;
    std::vector<PlanFolder> folders;
    std::string note;
  } cases[] = {
      {"Games in one folder", {New("Games", {"a1", "a3"})}, unknown},
      // "Travel" is already a folder's label (blanks and case aside): its
      // apps are added to it rather than to a second one.
      {"Work, Money, Travel and Kids folders; leave the rest",
       {New("Work", {"a12", "a13"}), New("Money", {"a2", "a4"}), {" travel ", {"a5", "a6"}, "f2"},
        New("Kids", {"a8", "a9"})},
       unknown},
      {"health and fitness please", {New("Health & Fitness", {"a10", "a11"})}, unknown},
      {"MONEY apps, then my games", {New("MONEY", {"a2", "a4"}), New("Games", {"a1", "a3"})}, unknown},
      // A kind named twice makes one folder; a kind with too few loose
      // apps makes none and says so.
      {"games, gaming, maps and sports",
       {New("Games", {"a1", "a3"})},
       "There are not enough loose apps here to make Maps and Sports folders. " + unknown},
      {"social media and photos", {}, "There are not enough loose apps here to make Social Media and Photos folders. " + unknown},
  };
  for (const Case& c : cases) {
    Outcome out = PlanBuiltin({c.prompt, kApps, kFolders});
    EXPECT_TRUE(out.ok()) << c.prompt;
    EXPECT_EQ(out.plan.folders, c.folders) << c.prompt;
    EXPECT_EQ(out.plan.note, c.note) << c.prompt;
  }
}

TEST(BuiltinPlannerTest, ARequestWithNoKindItKnowsGivesNoFoldersAndTheWordsItKnows) {
  Outcome out = PlanBuiltin({"Tidy up my phone, please", kApps, kFolders});
  EXPECT_TRUE(out.ok());
  EXPECT_TRUE(out.plan.folders.empty());
  EXPECT_EQ(out.plan.note, "The built-in organizer found no kind of app it knows in that request. " + BuiltinWords());
  EXPECT_NE(BuiltinWords().find("games, money, photos, music, travel"), std::string::npos) << BuiltinWords();
}

// Every example the editor offers with this planner is carried out in
// full where the phone has apps of each kind it names.
TEST(BuiltinPlannerTest, EveryOfferedExampleIsCarriedOut) {
  std::vector<PlanApp> apps;
  for (const char* genre : {"Games", "Finance", "Travel", "Kids", "Business", "Productivity", "Social Networking",
                            "News", "Health & Fitness", "Food & Drink", "Photo & Video", "Music", "Entertainment"}) {
    for (int i = 0; i < 2; ++i) apps.push_back({"a" + std::to_string(apps.size() + 1), "App", genre});
  }
  for (const std::string& example : BuiltinExamples()) {
    Outcome out = PlanBuiltin({example, apps, {}});
    EXPECT_FALSE(out.plan.folders.empty()) << example;
    EXPECT_EQ(out.plan.note, "") << example;
  }
}

}  // namespace
}  // namespace corvane::planner
