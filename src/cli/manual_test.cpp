/*
 * Checks the escaping rules of RoffText case by case, then looks in a finished page for fixed
 * pieces of roff. The page is searched rather than compared whole, so wording can change while the
 * names and headings must stay.
 */
#include "cli/manual.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

TEST(RoffTextTest, EscapesWhatRoffWouldReadAsControl) {
  struct Case {
    std::string_view text, roff;
  };
  // The pairs set the rule against its limits: a dot or quote is guarded at the start but not
  // inside the text, and dashes change only in words that start with one.
  const Case cases[] = {
      {"plain words", "plain words"},
      {"a back\\slash", "a back\\eslash"},
      {".starts like a request", "\\&.starts like a request"},
      {"'starts like one too", "\\&'starts like one too"},
      {"not .here or 'here", "not .here or 'here"},
      {"give -no-browser or (-port)", "give \\-no\\-browser or (\\-port)"},
      {"pre-apply and built-in stay hyphens", "pre-apply and built-in stay hyphens"},
  };
  for (const Case& c : cases) EXPECT_EQ(RoffText(c.text), c.roff) << c.text;
}

TEST(ManualPageTest, NamesTheEnvironmentAndTheExitStatuses) {
  std::string page = ManualPage("1.2.3");
  EXPECT_TRUE(page.find(".TH CORVANE 1 \"\" \"corvane 1.2.3\"") != std::string::npos) << page.substr(0, 200);
  for (std::string_view name : {"CORVANE_HOME", "USBMUXD_SOCKET_ADDRESS", "CORVANE_LOOKUP_URL", "CORVANE_UPDATE_URL",
                                "CORVANE_PLANNER", "CORVANE_PLANNER_URL", "CORVANE_PLANNER_MODEL",
                                "CORVANE_PLANNER_KEY"}) {
    // The line break on both sides makes the match exact, so CORVANE_PLANNER is not satisfied by
    // CORVANE_PLANNER_URL.
    EXPECT_TRUE(page.find(".TP\n.B " + std::string(name) + "\n") != std::string::npos) << name;
  }
  for (std::string_view section : {".SH ENVIRONMENT\n", ".SH FILES\n", ".SH \"EXIT STATUS\"\n.TP\n.B 0\n"}) {
    EXPECT_TRUE(page.find(section) != std::string::npos) << section;
  }
}

}  // namespace
}  // namespace corvane::cli
