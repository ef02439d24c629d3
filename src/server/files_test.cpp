#include "server/files.h"

#include <gtest/gtest.h>

#include "server/studio.h"

namespace corvane::server {
namespace {

TEST(FileRoutesTest, PageTakesTheTokenInTheFirstPlaceholderOnly) {
  struct Case {
    const char* html;
    const char* page;
  };
  const Case cases[] = {
      {R"(<meta name="cv-session" content="__SESSION__">)", R"(<meta name="cv-session" content="T0K">)"},
      {"__SESSION__ and __SESSION__", "T0K and __SESSION__"},
      {"no placeholder", "no placeholder"},
      {"__SESSION_ almost", "__SESSION_ almost"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PreparePage(c.html, "T0K"), c.page) << c.html;
}

TEST(FileRoutesTest, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"style.css", "text/css; charset=utf-8"},
      {"logo.png", "image/png"},
      {"logo.svg", "image/svg+xml"},
      {"notes.txt", "application/octet-stream"},
      {"js", "application/octet-stream"},
      {"app.js.map", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentTypeFor(c.name), c.type) << c.name;
}

TEST(FileRoutesTest, WithoutADataFolderEveryImageIsMissing) {
  auto studio = Studio::New();
  ASSERT_TRUE(studio);
  EXPECT_EQ(IconReply((*studio)->store(), "com.example.notes").status, 404);
  EXPECT_EQ(WallpaperReply((*studio)->store()).status, 404);
}

}  // namespace
}  // namespace corvane::server
