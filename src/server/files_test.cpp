/*
 * Checks the page's asset folder, the extension table and the 404 for absent images by calling the
 * file functions directly and comparing what they return.
 */
#include "server/files.h"

#include <gtest/gtest.h>

#include "server/studio.h"

namespace corvane::server {
namespace {

TEST(FileRoutesTest, PageNamesTheBuildsFolderAndKeepsEverythingElse) {
  // Taken from WebFilesVersion() at run time because the hash changes with any embedded file; a
  // literal here would break on the next edit of one.
  const std::string folder = "/v/" + std::string(WebFilesVersion());
  struct Case {
    std::string html;
    std::string page;
  };
  // The doubled marker needs the search to go on behind the first inserted folder, and
  // "__SESSION__" shows that other markers pass through untouched.
  const Case cases[] = {
      {R"(<script src="__ASSETS__/app.js">)", R"(<script src=")" + folder + R"(/app.js">)"},
      {"__ASSETS__ and __ASSETS__", folder + " and " + folder},
      {"__SESSION__ stays", "__SESSION__ stays"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PreparePage(c.html), c.page) << c.html;
}

TEST(FileRoutesTest, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* name;
    const char* type;
  };
  // Only the end of the name counts: "app.js.map" contains ".js" but does not end with it, and
  // "js" lacks the dot, so both get the fallback type.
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
  // Must stop the test on failure, since the next lines dereference `studio`.
  ASSERT_TRUE(studio);
  EXPECT_EQ(IconReply((*studio)->store(), "com.example.notes").status, 404);
  EXPECT_EQ(WallpaperReply((*studio)->store()).status, 404);
}

}  // namespace
}  // namespace corvane::server
