// The manual page, corvane(1), written in roff from the command and flag
// tables that `help` prints (commands.h, flags.h), so the page and `help`
// cannot name different commands or flags. What only the page says (the
// environment, the data folder's files, the exit statuses) is kept here,
// as tables beside the code that reads them.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvane::cli {

// The whole page; `version` goes into its header line.
std::string ManualPage(std::string_view version);

// `text` made safe as roff text: a backslash becomes \e, a line that would
// start with "." or "'" is guarded with \&, and the dashes of a word that
// starts with one (an option such as -no-browser) become minus signs, so
// what a reader copies from the page is what the program reads.
std::string RoffText(std::string_view text);

}  // namespace corvane::cli
