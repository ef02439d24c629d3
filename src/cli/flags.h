// Command-line flags in the usual single-dash style: `-port 0`,
// `--port=0`, `-no-browser`, `-no-browser=false`. Parsing stops at the
// first argument that is not a flag, or after "--".
//
// Not thread-safe; used once at start-up.
#pragma once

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

}  // namespace corvane::cli
