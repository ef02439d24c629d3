// The corvane command line: the command table, start-up rules, the
// blocking load shared by the command modes, and `scan`.
//
// Commands print to standard output and return an error instead of exiting;
// Main words that error for the user (on standard error, status 1), so a
// command never ends the process from deep inside.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "cli/flags.h"
#include "model/items.h"
#include "server/studio.h"

namespace corvane::cli {

struct CommandContext {
  const Flags& flags;
  const std::vector<std::string>& args;  // positional arguments after the command
  server::Studio& studio;
};

// One command word. The table is the one source of `help`, the manual
// page and the shell completion, so a command or flag added here reaches
// all three.
struct Command {
  std::string_view name;
  std::string_view summary;             // one line, for `help`
  std::string_view detail;              // a paragraph, for the manual page
  std::string_view argument;            // its one optional argument ("backup"), or empty
  std::vector<std::string_view> flags;  // the flags it reads (names in FlagTable)
  bool in_usage_line;
  Result<void> (*run)(CommandContext&);
};

const std::vector<Command>& CommandTable();

// The command named `name`, or nullptr.
const Command* FindCommand(std::string_view name);

// "usage: corvane [gui|serve|...] [flags]".
std::string UsageLine();

// True when the executable runs from inside an application bundle. A
// relative path is taken against `cwd`; an empty path means unknown.
bool InAppBundle(std::string_view exe_path, std::string_view cwd);

// The command line after the program name, split into flags, the command
// word (empty when none) and the command's own arguments.
struct Invocation {
  Flags flags;
  std::string command;
  std::vector<std::string> args;
};
Result<Invocation> ParseCommandLine(const std::vector<std::string>& args, ParseOutcome* outcome);

// Fills the session from the fixture or the phone, printing progress.
Result<void> BlockingLoad(CommandContext& ctx, bool fetch_icons);

// The lines `scan` prints for a layout, after its empty line.
std::string ScanReport(const model::Layout& layout);
// What `scan -json` prints: every list with its status and its tiles'
// kinds, names (by `names`, bundle id to installed name) and bundle ids.
nlohmann::json ScanJSON(const model::Layout& layout, const std::map<std::string, std::string>& names);

// The whole program: returns the exit status.
int Main(const std::vector<std::string>& args, std::string_view exe_path, std::string_view cwd);

}  // namespace corvane::cli
