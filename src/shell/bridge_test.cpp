// The window's decisions that need no toolkit: where an address goes, the
// zoom steps and the menu table.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <set>

namespace corvane::shell {
namespace {

TEST(ClassifyTest, OnlyOutsideWebAddressesLeaveTheWindow) {
  struct Case {
    const char* url;
    Destination expected;
  };
  // In the rows with an @, the text before it is user information and the host is what follows, so
  // comparing only the start with localhost would decide them wrongly.
  const Case cases[] = {
      {"", Destination::kStay},
      {"http://127.0.0.1:5123/", Destination::kStay},
      {"http://127.0.0.1:5123/?token=abc", Destination::kStay},
      {"http://localhost/", Destination::kStay},
      {"HTTP://LOCALHOST:80/x", Destination::kStay},
      {"about:blank", Destination::kStay},
      {"mailto:someone@example.com", Destination::kStay},
      {"data:text/plain,hi", Destination::kStay},
      {"https://example.com/help", Destination::kOutside},
      {"http://outside.invalid", Destination::kOutside},
      // Look-alikes of the editor's host are somewhere else.
      {"http://127.0.0.1.example.com/", Destination::kOutside},
      {"http://localhost.example.com/", Destination::kOutside},
      {"http://127.0.0.1@example.com/", Destination::kOutside},
      {"http://localhost:80@example.com:8080/", Destination::kOutside},
      {"http://127.0.0.2/", Destination::kOutside},
      {"http://[::1]/", Destination::kOutside},
      {"http:no-authority", Destination::kOutside},
  };
  for (const Case& c : cases) EXPECT_EQ(Classify(c.url), c.expected) << c.url;
}

TEST(ZoomTest, StepsStayOnHundredthsWithinTheBounds) {
  double zoom = 1.0;
  // Adding a tenth three times in plain doubles gives 1.3000000000000003, so the exact comparison
  // below needs each step rounded.
  for (int i = 0; i < 3; ++i) zoom = ClampZoom(zoom + kZoomStep);
  EXPECT_EQ(zoom, 1.3);
  EXPECT_EQ(ClampZoom(2.5 + kZoomStep), 2.5);
  EXPECT_EQ(ClampZoom(0.5 - kZoomStep), 0.5);
  zoom = 1.0;
  // Thirty steps are more than the five down to 0.5 or the twenty back up to 2.5, so the surplus
  // ones must rest on the bound.
  for (int i = 0; i < 30; ++i) zoom = ClampZoom(zoom - kZoomStep);
  EXPECT_EQ(zoom, 0.5);
  for (int i = 0; i < 30; ++i) zoom = ClampZoom(zoom + kZoomStep);
  EXPECT_EQ(zoom, 2.5);
}

TEST(MenuBarTest, EveryPageCommandHasItsScriptAndKeysAreUnique) {
  // A shortcut is the key together with its shift flag, so one letter with and without shift
  // counts as two.
  std::set<std::pair<char, bool>> keys;
  size_t items = 0;
  for (const Menu& menu : MenuBar("Corvane")) {
    for (const MenuItem& item : menu.items) {
      if (item.label.empty()) continue;
      ++items;
      // A key of 0 means no shortcut, so several items may have it.
      if (item.key != 0) {
        EXPECT_TRUE(keys.insert({item.key, item.shift}).second) << item.label;
      }
    }
  }
  // Hiding applications and Bring All to Front mean nothing on Linux.
  EXPECT_EQ(items, 22u);
  EXPECT_EQ(MenuBar("Corvane").front().items.back().label, "Quit Corvane");
  EXPECT_EQ(*PageScript(Action::kRefresh), ClickScript("refresh"));
  EXPECT_EQ(*PageScript(Action::kSettings), CallPageScript("CV_settings", ClickScript("settingsbtn")));
  EXPECT_FALSE(PageScript(Action::kPaste).has_value());
}

}  // namespace
}  // namespace corvane::shell
