/*
 * Turns the front of an argument list into typed fields of Flags, driven by one table. ParseFlags
 * builds a handler for each table row, and ParseFlagsWith walks the arguments, finds the handler
 * by name and passes it the value as text. Assign then picks the reader by the field's type, so a
 * row's member pointer decides both how the value is read and whether the flag needs one. Setters
 * run during the walk, so flags read before an error stay set.
 */
#include "cli/flags.h"

#include <charconv>

namespace corvane::cli {

namespace {

bool ParseBool(std::string_view text, bool* out) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == t) return (*out = true, true);
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == f) return (*out = false, true);
  }
  return false;
}

bool ParseInt(std::string_view text, int* out) {
  // std::from_chars accepts a leading minus but no plus, so one plus is dropped here: "+80" reads
  // as 80.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // The end check rejects trailing text: "80x" converts to 80 but stops before the x. A number too
  // large for int is reported through ec.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

Result<void> Assign(const FlagSpec& spec, std::string_view value, Flags* flags) {
  if (auto field = std::get_if<bool Flags::*>(&spec.field)) {
    // get_if yields a pointer to the member pointer, hence the double star. On a bad value TRY
    // returns first and the field keeps what it had.
    flags->**field = TRY(ParseSwitchValue(spec.name, value));
  } else if (auto field = std::get_if<int Flags::*>(&spec.field)) {
    flags->**field = TRY(ParseIntValue(spec.name, value));
  } else {
    flags->*std::get<std::string Flags::*>(spec.field) = std::string(value);
  }
  return {};
}

bool IsBool(const FlagSpec& spec) { return std::holds_alternative<bool Flags::*>(spec.field); }

}  // namespace

const std::vector<FlagSpec>& FlagTable() {
  static const std::vector<FlagSpec> kTable = {
      {"apply", "restore: write the staged backup to the iPhone, saving a backup of its layout first", &Flags::apply},
      {"fixture", "run offline from a saved .plist layout", &Flags::fixture},
      {"json", "print one JSON document (scan, phones, backups); sentences go to standard error", &Flags::json},
      {"last-apply", "restore: the backup Corvane made before its last apply to this iPhone", &Flags::last_apply},
      {"no-browser", "do not open a browser", &Flags::no_browser},
      {"no-icons", "skip the icon prefetch", &Flags::no_icons},
      {"port", "port for the local editor (0 picks a free one)", &Flags::port},
      {"udid", "target a specific device", &Flags::udid},
      {"version", "print the version and exit", &Flags::version},
  };
  return kTable;
}

std::string FlagDefaults() {
  std::string out;
  for (const FlagSpec& spec : FlagTable()) {
    out += "  -" + std::string(spec.name);
    if (std::holds_alternative<int Flags::*>(spec.field)) out += " int";
    if (std::holds_alternative<std::string Flags::*>(spec.field)) out += " string";
    out += "\n    \t" + std::string(spec.help) + "\n";
  }
  return out;
}

Result<bool> ParseSwitchValue(std::string_view name, std::string_view value) {
  bool out = false;
  if (!ParseBool(value, &out))
    return Error("invalid boolean value \"" + std::string(value) + "\" for -" + std::string(name) +
                 ": parse error");
  return out;
}

Result<int> ParseIntValue(std::string_view name, std::string_view value) {
  int out = 0;
  if (!ParseInt(value, &out))
    return Error("invalid value \"" + std::string(value) + "\" for flag -" + std::string(name) +
                 ": parse error");
  return out;
}

Result<std::vector<std::string>> ParseFlags(const std::vector<std::string>& args, Flags* flags,
                                            ParseOutcome* outcome) {
  std::vector<FlagHandler> handlers;
  for (const FlagSpec& spec : FlagTable()) {
    // The handler keeps a reference to its row, which stays valid because the table is a static
    // that outlives the handlers.
    handlers.push_back({spec.name, IsBool(spec),
                        [&spec, flags](std::string_view value) { return Assign(spec, value, flags); }});
  }
  return ParseFlagsWith(args, handlers, outcome);
}

Result<std::vector<std::string>> ParseFlagsWith(const std::vector<std::string>& args,
                                                std::span<const FlagHandler> handlers,
                                                ParseOutcome* outcome) {
  *outcome = ParseOutcome::kParsed;
  size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    // An empty argument or a lone "-" counts as a non-flag and stays in the result.
    if (arg.size() < 2 || arg[0] != '-') break;
    // Stepping past the argument first keeps "--" itself out of what is returned.
    ++i;
    if (arg == "--") break;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    if (arg.empty() || arg[0] == '-' || arg[0] == '=')
      return Error("bad flag syntax: " + args[i - 1]);
    // Only the first "=" splits, so -fixture=a=b gives the value "a=b".
    size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    const FlagHandler* handler = nullptr;
    for (const FlagHandler& h : handlers) {
      if (h.name == name) handler = &h;
    }
    if (handler == nullptr) {
      if (name == "h" || name == "help") {
        *outcome = ParseOutcome::kHelp;
        return std::vector<std::string>{};
      }
      return Error("flag provided but not defined: -" + std::string(name));
    }
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (handler->is_switch) {
      // A switch never takes the next argument: in "-json false" the word false ends the parsing
      // and is returned.
      value = "true";
    } else if (i < args.size()) {
      // The next argument is taken whatever it looks like, so "-udid -json" sets udid to "-json".
      value = args[i++];
    } else {
      return Error("flag needs an argument: -" + std::string(name));
    }
    TRY(handler->set(value));
  }
  return std::vector<std::string>(args.begin() + static_cast<ptrdiff_t>(i), args.end());
}

}  // namespace corvane::cli
