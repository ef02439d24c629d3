/*
 * Builds the manual page as one roff string, section by section. The commands and options come
 * from CommandTable and FlagTable, the other sections from tables and constants kept here. Prose
 * goes through RoffText and names through Literal, while the macros around them are written raw,
 * so text must be escaped exactly once, at the point where it is added. Roff reads a macro only at
 * the start of a line, so each section ends with a line break before the next is appended.
 */
#include "cli/manual.h"

#include <cctype>
#include <variant>
#include <vector>

#include "cli/commands.h"
#include "cli/flags.h"

namespace corvane::cli {

namespace {

// Holds views only, so the text must outlive the entry; the tables below are built from string
// literals, which do.
struct Entry {
  std::string_view name;
  std::string_view text;
};

// The variables the program reads. The services' variables override the
// `services` object of prefs.json entry by entry.
const std::vector<Entry>& EnvironmentTable() {
  static const std::vector<Entry> kTable = {
      {"CORVANE_HOME", "The data folder, instead of .corvane in the home directory."},
      {"USBMUXD_SOCKET_ADDRESS",
       "The usbmux daemon's socket: a path (or UNIX: and a path), or host:port. Without it, /var/run/usbmuxd."},
      {"CORVANE_LOOKUP_URL",
       "Base address of the App Store lookup service, asked (at /lookup) for the genres of apps the phone "
       "gave none for; overrides lookup_url."},
      {"CORVANE_UPDATE_URL",
       "Base address of the update service (asked at /latest); overrides update_url. Without one, no update "
       "check is made."},
      {"CORVANE_PLANNER",
       "The planner that organises from a request in words: builtin (the default, no network), service or "
       "chat; overrides planner."},
      {"CORVANE_PLANNER_URL",
       "The planner's base address: service posts to /organise, chat to /chat/completions of an "
       "OpenAI-compatible server; overrides planner_url."},
      {"CORVANE_PLANNER_MODEL", "The model a chat planner asks for; overrides planner_model."},
      {"CORVANE_PLANNER_KEY",
       "The planner's key, sent only in the Authorization header. Without it, the first line of planner-key "
       "in the data folder."},
      {"CORVANE_DEBUG", "Any value makes the window's page inspectable."},
  };
  return kTable;
}

// What the data folder holds, by path inside it.
const std::vector<Entry>& FilesTable() {
  static const std::vector<Entry> kTable = {
      {"prefs.json",
       "The preferences, and the services object (lookup_url, update_url, planner, planner_url, "
       "planner_model), which is set by hand and never shown to the editor."},
      {"catalog.json", "The App Store categories already looked up."},
      {"backups/layout-STAMP-pre-apply.plist",
       "The phone's layout as it was before an apply, with an optional .note file naming the phone."},
      {"saved/NAME.plist", "A layout saved by name, with a .name file holding the name as typed."},
      {"cache/icons/BUNDLE.png, cache/wallpaper.png", "The icons and the wallpaper, as the phone sent them."},
      {"window.json", "The window's position and size."},
      {"planner-key", "The planner's key; read only when its mode is 0600."},
  };
  return kTable;
}

const std::vector<Entry>& ExitStatusTable() {
  // The row for 0 stays first: the page's test looks for it directly under the section heading.
  static const std::vector<Entry> kTable = {
      {"0", "The command ended normally; also after help and -version."},
      {"1", "The command failed; one sentence on standard error says why."},
      {"2", "An unknown command word or a flag that could not be read; the usage goes with it."},
  };
  return kTable;
}

// Every dash as a minus sign: for names a reader types as they are.
std::string Literal(std::string_view text) {
  // Unlike RoffText this changes inner dashes too, so "pre-apply" becomes "pre\-apply". It guards
  // neither a backslash nor a leading dot, so its result belongs after a macro name, not at the
  // start of a line.
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// One tagged paragraph per entry, its name in `font` ("B" or "I").
std::string Entries(std::string_view font, const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    // .TP takes the next line as the tag and what follows as the indented body, so the name and
    // the text must be on separate lines.
    out += ".TP\n." + std::string(font) + " " + Literal(e.name) + "\n" + RoffText(e.text) + "\n";
  }
  return out;
}

// An empty result marks a switch, and OptionsSection chooses its macro by that.
std::string FlagType(const FlagSpec& spec) {
  if (std::holds_alternative<int Flags::*>(spec.field)) return "int";
  if (std::holds_alternative<std::string Flags::*>(spec.field)) return "string";
  return "";
}

// The default a flag has when not given, when it says anything: a number.
std::string FlagDefault(const FlagSpec& spec) {
  // Read from a default-made Flags, so a new initial value in the struct reaches the page without
  // a change here.
  static const Flags kDefaults;
  if (auto field = std::get_if<int Flags::*>(&spec.field)) return std::to_string(kDefaults.**field);
  return "";
}

// Searches the command table backwards, from a flag to the commands that list it, in table order.
// The result is empty when no command lists the flag.
std::string CommandsReading(std::string_view flag) {
  std::string names;
  for (const Command& c : CommandTable()) {
    for (std::string_view f : c.flags) {
      if (f == flag) names += (names.empty() ? "" : ", ") + std::string(c.name);
    }
  }
  return names;
}

std::string FlagList(const Command& command) {
  std::string out;
  // Each flag gets its dash here, before escaping, so that RoffText sees a word starting with one
  // and writes minus signs.
  for (std::string_view f : command.flags) out += (out.empty() ? "" : ", ") + ("-" + std::string(f));
  return out;
}

std::string CommandsSection() {
  std::string out = ".SH COMMANDS\n";
  for (const Command& c : CommandTable()) {
    // The name is set in bold by .B, so the font is switched inside the line: \fR returns to roman
    // for the brackets and \fI sets the argument in italics.
    std::string argument = c.argument.empty() ? "" : " \\fR[\\fI" + Literal(c.argument) + "\\fR]";
    out += ".TP\n.B " + Literal(c.name) + argument + "\n";
    out += RoffText(c.detail) + "\n";
    // .br starts a new line within the same indented paragraph, where another .TP would start a
    // new entry.
    if (!c.flags.empty()) out += ".br\n" + RoffText("Flags: " + FlagList(c) + ".") + "\n";
  }
  return out;
}

std::string OptionsSection() {
  std::string out =
      ".SH OPTIONS\n" +
      RoffText("Flags may stand before or after the command word, with one dash or two, as -flag value or "
               "-flag=value; a switch may be given as -flag=false.") +
      "\n";
  for (const FlagSpec& spec : FlagTable()) {
    std::string type = FlagType(spec);
    // .BI alternates bold and italic and joins its arguments without a space, so the space is
    // quoted into the second one: the port flag gives .BI \-port " int".
    out += ".TP\n" + (type.empty() ? ".B " + Literal("-" + std::string(spec.name))
                                   : ".BI " + Literal("-" + std::string(spec.name)) + " \" " + type + "\"") +
           "\n";
    // Help texts start in lower case for the flag listing and have no full stop, so both are
    // supplied here: "skip the icon prefetch" becomes "Skip the icon prefetch." A help text must
    // not be empty, since its first character is read.
    out += RoffText(std::string(1, static_cast<char>(std::toupper(spec.help.front()))) +
                    std::string(spec.help.substr(1)) + ".");
    std::string fallback = FlagDefault(spec);
    // The sentences are added to the same output line, each with its own leading space. For port
    // this one reads " Default: 0."
    if (!fallback.empty()) out += RoffText(" Default: " + fallback + ".");
    std::string readers = CommandsReading(spec.name);
    out += RoffText(readers.empty() ? " Stands alone." : " Read by " + readers + ".") + "\n";
  }
  return out;
}

// Raw roff that must not pass through RoffText, which would escape its dots and backslashes. It
// ends with the DESCRIPTION heading, so the description has to follow at once.
constexpr std::string_view kHead =
    ".nh\n"  // identifiers such as update_url must not be hyphenated
    ".SH NAME\n"
    "corvane \\- rearrange an iPhone's Home Screen from the computer\n"
    ".SH SYNOPSIS\n"
    ".B corvane\n"
    ".RI [ command ]\n"
    ".RI [ flags ]\n"
    ".br\n"
    ".B corvane help\n"
    ".SH DESCRIPTION\n";

// Plain text, escaped when the page is put together, so roff markup written here would be printed
// as it stands.
constexpr std::string_view kDescription =
    "Corvane reads an iPhone's Home Screen layout over the usbmux daemon (the dock, every page, folders, "
    "widgets and stacks, icons and the wallpaper), shows it in an editor served on 127.0.0.1, in the browser "
    "or in a window of its own, and writes the edited layout back: a backup first, then a read-back that says "
    "how closely the phone followed. The phone must be connected, unlocked and trusting this computer.";

constexpr std::string_view kHelp =
    "corvane help (or -h, -help) prints the usage line, the commands and the flags on standard output.";

constexpr std::string_view kServices =
    "Addresses of other computers are used only over https; 127.0.0.1 and localhost may use http.";

constexpr std::string_view kDataFolder =
    "Everything Corvane keeps is in its data folder: .corvane in the home directory, or the folder "
    "CORVANE_HOME names. Each file is written whole.";

}  // namespace

std::string RoffText(std::string_view text) {
  std::string out;
  bool word_start = true, option = false;
  for (char c : text) {
    // Decided at a word's first character and kept to its end: both dashes of "-no-browser" become
    // minus signs, and the one in "pre-apply" stays a hyphen.
    if (word_start) option = c == '-';
    // \& prints nothing but keeps the dot or quote from being the first character of the line,
    // where roff would take it for a request.
    if (out.empty() && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && option) {
      out += "\\-";
    } else {
      out += c;
    }
    // An opening bracket also starts a word, so the dash in "(-port)" is treated as an option's.
    word_start = c == ' ' || c == '(' || c == '\n';
  }
  return out;
}

std::string ManualPage(std::string_view version) {
  std::string page = ".\\\" Written by corvane from its command and flag tables: change those, not this page.\n";
  // The empty third field is the page's date. The version goes through Literal, so "1.2.3-a"
  // appears as "1.2.3\-a".
  page += ".TH CORVANE 1 \"\" \"corvane " + Literal(version) + "\" \"User Commands\"\n";
  page += std::string(kHead) + RoffText(kDescription) + "\n.PP\n" + RoffText(kHelp) + "\n";
  page += CommandsSection() + OptionsSection();
  // .PP ends the indentation of the last .TP entry; without it the services sentence would read as
  // part of that variable's text.
  page += ".SH ENVIRONMENT\n" + Entries("B", EnvironmentTable()) + ".PP\n" + RoffText(kServices) + "\n";
  page += ".SH FILES\n" + RoffText(kDataFolder) + "\n" + Entries("I", FilesTable());
  page += ".SH \"EXIT STATUS\"\n" + Entries("B", ExitStatusTable());
  page += ".SH SEE ALSO\n.BR usbmuxd (8)\n";
  return page;
}

}  // namespace corvane::cli
