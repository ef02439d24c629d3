// Words that the build and the shell use, which `help` does not list:
// `__manpage` prints the manual page (manual.h), which the build installs;
// `__complete WORD...` answers the bash completion script (complete.h).
// Both are answered before the data folder is prepared, so neither changes
// it: completion reads the backups' names only where the folder exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// The exit status when `args` (after the program name) start with one of
// these words, having printed the answer on standard output; nullopt
// otherwise.
std::optional<int> RunInternalWord(const std::vector<std::string>& args);

}  // namespace corvane::cli
