// Command-line flags in the usual single-dash style: `-port 0`,
// `--port=0`, `-no-browser`, `-no-browser=false`. Parsing stops at the
// first argument that is not a flag, or after "--".
//
// Not thread-safe; used once at start-up.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace corvane::cli {

// The flags of the corvane command.
struct Flags {
  int port = 0;
  std::string fixture;
  std::string udid;
  bool no_browser = false;
  bool no_icons = false;
  bool json = false;     // one JSON document on standard output, sentences on standard error
  bool version = false;  // print the version and exit
  bool last_apply = false;  // restore: the backup made before the last apply to this iPhone
  bool apply = false;       // restore: write the staged backup to the iPhone
};

// What the parser needs to know of one flag: its name, help text and the
// field of Flags it sets (whose type decides how the value is read).
struct FlagSpec {
  std::string_view name;
  std::string_view help;
  std::variant<int Flags::*, std::string Flags::*, bool Flags::*> field;
};

// The flag table, in the order the listing prints it.
const std::vector<FlagSpec>& FlagTable();

// The flag listing: each flag with its type and help text.
std::string FlagDefaults();

// Why parsing stopped early.
enum class ParseOutcome { kParsed, kHelp };

// Parses flags from the front of `args` into `flags`, returning the
// arguments that remain (from the first non-flag on). An undefined flag or
// a malformed value is an error whose text is the parser's message; "-h" or
// "-help" sets *outcome to kHelp.
Result<std::vector<std::string>> ParseFlags(const std::vector<std::string>& args, Flags* flags,
                                            ParseOutcome* outcome);

// The same parser for another program's flags (the simulated iPhone's):
// each flag names a setter that receives its text value ("true" for a
// switch given alone). A setter may be called more than once, so a flag can
// repeat. The errors and the help outcome are those of ParseFlags.
struct FlagHandler {
  std::string_view name;
  bool is_switch;
  std::function<Result<void>(std::string_view value)> set;
};
Result<std::vector<std::string>> ParseFlagsWith(const std::vector<std::string>& args,
                                                std::span<const FlagHandler> handlers,
                                                ParseOutcome* outcome);

// Value readers with the parser's error texts, for setters.
Result<bool> ParseSwitchValue(std::string_view name, std::string_view value);
Result<int> ParseIntValue(std::string_view name, std::string_view value);

}  // namespace corvane::cli
