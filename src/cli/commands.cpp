/*
 * Carries out one run of the corvane executable: Main turns the arguments into flags, a command
 * word and positional arguments, finds the word in the table and calls its function with a
 * CommandContext that borrows those values and the session. The scan, backup and restore commands
 * fill the session through BlockingLoad first, then read it with WithState or change it through
 * Studio calls. Failures travel back as Result errors and are worded in one place, Fail. The one
 * shared variable is g_json_output, which Main sets before a command runs so that PrintProgress
 * picks the right stream.
 */
#include "cli/commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>

#include "base/json.h"
#include "base/text.h"
#include "cli/gui.h"
#include "cli/internal_words.h"
#include "cli/serve.h"
#include "device/discovery.h"
#include "server/friendly.h"
#include "server/state_view.h"
#include "store/known.h"
#include "store/leftovers.h"
#include "update/update.h"

namespace corvane::cli {

using plist::Value;

namespace {

// Every line printed that holds a name from the phone, a file or the user
// goes out through ShowControls. With -json, standard output holds the one
// document alone, so the sentences go to standard error.
bool g_json_output = false;
// BlockingLoad also hands this to the Studio loaders as their progress callback, so sentences that
// arise during a load follow the same choice of stream. std::endl flushes each line, so it shows
// before a slow step ends, even on a pipe.
void PrintProgress(const std::string& line) {
  (g_json_output ? std::cerr : std::cout) << ShowControls(line) << std::endl;
}

// The one document of -json, on a line of its own.
void PrintJSON(const nlohmann::json& document) { std::cout << EncodeJSON(document) << "\n" << std::flush; }

// Writes the error's wording for the user to standard error; returns the
// exit status for it.
int Fail(const Error& error) {
  std::cerr << "\n" << ShowControls(server::Friendly(error)) << std::endl;
  return 1;
}

// Reads only the json flag: the list comes straight from device::List, so -fixture has no effect
// and the session stays unfilled. If the list cannot be had, TRY returns before anything is
// printed, and a -json reader gets status 1 and no document.
Result<void> RunPhones(CommandContext& ctx) {
  std::vector<device::Info> phones = TRY(device::List());
  if (ctx.flags.json) {
    // Made an array explicitly, because a default-constructed json is null and would print as null
    // instead of [] when no phone is connected.
    nlohmann::json list = nlohmann::json::array();
    for (const device::Info& phone : phones) {
      list.push_back({{"name", phone.name}, {"udid", phone.udid}, {"connection", phone.connection}, {"ios", phone.ios}});
    }
    PrintJSON({{"phones", list}});
    return {};
  }
  // Finding no phone is not an error: the advice goes to standard output and the status is 0.
  if (phones.empty()) {
    std::cout << "No iPhone found. Connect it with a cable, unlock it, and tap Trust.\n"
                 "An iPhone paired with Xcode over Wi-Fi does not appear here, because Corvane cannot use that "
                 "kind of connection. To connect without a cable, turn on Wi-Fi syncing for your iPhone in the "
                 "Finder.\n";
  }
  for (const device::Info& phone : phones) {
    std::cout << "  " << ShowControls(phone.name) << "  iOS " << ShowControls(phone.ios) << "  "
              << ShowControls(phone.udid) << "  [over " << ShowControls(phone.connection) << "]\n";
  }
  std::cout << std::flush;
  return {};
}

// Needs no phone, only the store. With no backups the text form prints nothing and -json prints an
// empty array, both with status 0. The note appears only in the JSON.
Result<void> RunBackups(CommandContext& ctx) {
  if (ctx.flags.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const store::Backup& backup : ctx.studio.store().ListBackups()) {
      list.push_back({{"file", backup.file}, {"when", backup.when}, {"note", backup.note}});
    }
    PrintJSON({{"backups", list}});
    return {};
  }
  for (const store::Backup& backup : ctx.studio.store().ListBackups()) {
    std::cout << "  " << backup.when << "  " << ShowControls(backup.file) << "\n";
  }
  std::cout << std::flush;
  return {};
}

// The backup of the last apply to the phone just read, staged.
Result<nlohmann::json> StageLastApply(CommandContext& ctx) {
  // Checked before the load, so a contradictory command line fails without waiting for the phone.
  if (!ctx.args.empty()) return Error("Name a backup or use -last-apply, not both.");
  // Has to come before the lookup below: the load fills in the UDID under which the last apply is
  // recorded.
  TRY(BlockingLoad(ctx, /*fetch_icons=*/false));
  // Copies both values out in one call, so they describe the same session and nothing refers into
  // its state afterwards.
  auto [offline, udid] =
      ctx.studio.WithState([](const server::SessionState& s) { return std::pair(s.offline, s.info.udid); });
  if (offline) return Error("-last-apply needs an iPhone: a layout file has no last apply.");
  std::optional<store::Known> known = store::LastKnown(ctx.studio.store().Root(), udid);
  // A phone with no record and a phone whose record names no apply backup get the same answer,
  // since neither has anything to put back.
  if (!known || known->apply_backup.empty()) {
    return Error("Corvane has not applied a layout to this iPhone yet, so there is nothing to put back.");
  }
  PrintProgress("Putting back what your iPhone had before the last apply: " + known->apply_backup);
  return ctx.studio.StagePutBack(known->apply_backup);
}

// Writes what was staged, as the editor's Apply does after its review:
// what will change, then the write and its verdict.
Result<void> ApplyStaged(CommandContext& ctx) {
  // The dry run comes first so that the affected pages can be named before the write. If it
  // refuses, the function returns here and the call with dry_run false is never reached.
  nlohmann::json preview = ctx.studio.Apply({/*allow_unplaced=*/true, /*dry_run=*/true, std::nullopt});
  if (!preview.value("ok", false)) return Error(preview.value("error", std::string("Nothing was written.")));
  std::vector<int> pages = preview.value("pages", std::vector<int>{});
  std::string lists;
  // List 0 is the dock and the others go by their index, so pages {0, 2, 3} become "the dock, 2,
  // 3". An empty result means no list's contents differ, which the next sentence words as a change
  // of order or number.
  for (int page : pages) lists += (lists.empty() ? "" : ", ") + (page == 0 ? std::string("the dock") : std::to_string(page));
  PrintProgress(lists.empty() ? "Only the order or number of pages will change."
                              : "Pages that will change: " + lists + ".");
  nlohmann::json result = ctx.studio.Apply({/*allow_unplaced=*/true, /*dry_run=*/false, std::nullopt});
  nlohmann::json warnings = result.value("warnings", nlohmann::json());
  // Warnings are printed before the verdict is checked, so they reach the user even when the write
  // failed. The default is null, which this test skips.
  if (warnings.is_array()) {
    for (const auto& warning : warnings) PrintProgress(warning.get<std::string>());
  }
  if (!result.value("ok", false)) return Error(result.value("error", std::string("Nothing was written.")));
  PrintProgress(result.value("message", std::string()));
  if (result.contains("settling")) PrintProgress(result.value("settling", std::string()));
  return {};
}

// Stages a backup in one of three ways, then either stops or writes. Each way leaves a JSON answer
// in `staged`, whose ok, message and error fields decide what follows.
Result<void> RunRestore(CommandContext& ctx) {
  nlohmann::json staged;
  if (ctx.flags.last_apply) {
    staged = TRY(StageLastApply(ctx));
  } else {
    std::string file;
    if (!ctx.args.empty()) {
      file = ctx.args.front();
    } else {
      // The store lists newest first, so the front entry is the latest. Choosing it before the
      // load means an empty store fails without reading the phone.
      std::vector<store::Backup> backups = ctx.studio.store().ListBackups();
      if (backups.empty()) return Error("No backups were found.");
      file = backups.front().file;
      PrintProgress("Staging the most recent backup: " + file);
    }
    TRY(BlockingLoad(ctx, /*fetch_icons=*/false));
    staged = ctx.studio.Restore(file);
  }
  bool ok = staged.value("ok", false);
  if (!ctx.flags.apply) {
    // After -last-apply the general message from staging gives way to one that names the flag
    // needed to go on.
    if (ok && ctx.flags.last_apply) {
      PrintProgress("Nothing was written to your iPhone. Add -apply to put this layout back on it.");
    } else {
      PrintProgress(staged.value(ok ? "message" : "error", std::string()));
    }
    return {};
  }
  // Must stop here when staging failed: ApplyStaged writes whatever layout the session holds, and
  // that would not be the backup asked for.
  if (!ok) return Error(staged.value("error", std::string("The backup could not be staged.")));
  return ApplyStaged(ctx);
}

// Makes no backup itself. It only reads the layout, and a failed read is its one way to return an
// error.
Result<void> RunBackup(CommandContext& ctx) {
  TRY(BlockingLoad(ctx, /*fetch_icons=*/false));
  PrintProgress("A backup snapshot is saved automatically the next time you apply changes.");
  return {};
}

Result<void> RunScan(CommandContext& ctx) {
  TRY(BlockingLoad(ctx, /*fetch_icons=*/false));
  if (ctx.flags.json) {
    // The document is built inside WithState, so the layout and the names come from the same
    // state, and it is returned by value before printing starts.
    PrintJSON(ctx.studio.WithState([](const server::SessionState& s) { return ScanJSON(s.working, s.names); }));
    return {};
  }
  std::string report = ctx.studio.WithState(
      [](const server::SessionState& s) { return ScanReport(s.working); });
  std::cout << "\n" << report << std::flush;
  return {};
}

// What the status column of `scan` says about a list: the dock, an
// ordinary page, an empty page, or an entry that is not a list at all (which
// the editor cannot show as a page).
std::string_view ListStatus(size_t index, const Value& list) {
  // This test has to be first, because the last line dereferences the array. The index is tested
  // before emptiness, so an empty dock is still "dock", while a malformed entry at index 0 is "not
  // a list".
  if (list.array() == nullptr) return "not a list";
  if (index == 0) return "dock";
  return list.array()->empty() ? "empty page" : "page";
}

// The usage line on standard output and the tables on `rest`: standard
// error after a mistake, standard output when help was asked for.
void PrintUsage(std::ostream& rest = std::cerr) {
  std::cout << UsageLine() << std::endl;
  rest << "commands:\n";
  for (const Command& c : CommandTable()) {
    // A row longer than 159 characters would be cut and lose its newline, so summaries must stay
    // short. The summary is printed with an explicit length because a string_view need not end in
    // a null character.
    char line[160];
    std::snprintf(line, sizeof line, "  %-8s %.*s\n", std::string(c.name).c_str(),
                  static_cast<int>(c.summary.size()), c.summary.data());
    rest << line;
  }
  rest << "flags:\n" << FlagDefaults() << std::flush;
}

// CORVANE_SETTLE_MS, when it holds a number of milliseconds from 0 to
// 10000, replaces the pause before the read that confirms an apply's
// read-back: tests shorten it, and a slow phone may need a longer one.
void ApplySettleSetting(server::Studio& studio) {
  const char* text = std::getenv("CORVANE_SETTLE_MS");
  if (text == nullptr || *text == '\0') return;
  Result<int> ms = ParseIntValue("CORVANE_SETTLE_MS", text);
  // A value that does not parse or lies out of range is dropped without a message and the existing
  // pause stays. Both 0 and 10000 are accepted.
  if (!ms || *ms < 0 || *ms > 10000) return;
  // Starts from the current timing and replaces one field, so the other timings keep their values.
  server::Studio::ApplyTiming timing = studio.GetApplyTiming();
  timing.confirm_pause = std::chrono::milliseconds(*ms);
  studio.SetApplyTiming(timing);
}

}  // namespace

// Built once, on the first call, and constant from then on, so references and pointers into it
// stay valid until the program ends. Row order is the order shown in help and in the usage line.
// The boolean before the function controls the usage line alone: `backup` has false there, yet it
// runs and is listed by help.
const std::vector<Command>& CommandTable() {
  static const std::vector<Command> kTable = {
      {"gui", "show the editor in its own window",
       "Serves the editor on 127.0.0.1 and shows it in a window of its own, reading the phone (or the -fixture "
       "file) in the background. Needs a display, and a copy built with the window.",
       "", {"port", "fixture", "udid", "no-icons"}, true, RunGui},
      {"serve", "serve the editor and open it in the browser",
       "Reads the phone (or the -fixture file), serves the editor on 127.0.0.1, prints its address and opens it "
       "in the browser when there is a display. Runs until interrupted. The default command.",
       "", {"port", "fixture", "udid", "no-browser", "no-icons"}, true, RunServe},
      {"scan", "print one line per list of the layout",
       "Reads the layout and prints one line per list, the dock first and then each page: its index, the "
       "number of items on it and what the list is.",
       "", {"fixture", "udid", "json"}, true, RunScan},
      {"phones", "list the connected iPhones",
       "Lists the iPhones the usbmux daemon knows: name, iOS version, UDID and connection.", "", {"json"},
       true, RunPhones},
      {"backups", "list the backups, newest first",
       "Lists the backups in the data folder, newest first: the time each was made and its file name.",
       "", {"json"}, true, RunBackups},
      {"restore", "stage a backup (the newest, the one named, or -last-apply's); -apply writes it",
       "Reads the phone and stages a backup in the session: the newest, the one whose file name follows the "
       "command, or with -last-apply the backup Corvane made before its last apply to this iPhone. Nothing is "
       "written to the phone unless -apply is given: then the staged backup is written as an apply from the "
       "editor is, with a backup of the phone's layout first and a read-back that says how closely the phone "
       "followed.",
       "backup", {"fixture", "udid", "last-apply", "apply"}, true, RunRestore},
      {"backup", "read the layout; a backup is made at the next apply",
       "Reads the layout and says when a backup is made: automatically, before every apply.",
       "", {"fixture", "udid"}, false, RunBackup},
  };
  return kTable;
}

// Matches the whole name exactly, with no abbreviations. The pointer refers into the static table,
// so the caller must not free it.
const Command* FindCommand(std::string_view name) {
  for (const Command& c : CommandTable()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string UsageLine() {
  std::string names;
  for (const Command& c : CommandTable()) {
    if (!c.in_usage_line) continue;
    if (!names.empty()) names += "|";
    names += c.name;
  }
  return "usage: corvane [" + names + "] [flags]";
}

// Works on the text of the path alone, without resolving links or "..". For example, "corvane"
// with cwd "/Applications/Corvane.app/Contents/MacOS" joins to a path holding the marker, so the
// answer is true.
bool InAppBundle(std::string_view exe_path, std::string_view cwd) {
  if (exe_path.empty()) return false;
  std::string path(exe_path);
  if (path.front() != '/') {
    // Without this, "./MacOS/corvane" run from a bundle's Contents folder would join to
    // "Contents/./MacOS/" and miss the marker.
    if (path.starts_with("./")) path.erase(0, 2);
    path = std::string(cwd) + (cwd.ends_with('/') ? "" : "/") + path;
  }
  return path.find(".app/Contents/MacOS/") != std::string::npos;
}

// Parses flags twice into the same Flags, once up to the command word and once after it, so a flag
// may stand on either side. `outcome` must not be null.
Result<Invocation> ParseCommandLine(const std::vector<std::string>& args, ParseOutcome* outcome) {
  Invocation inv;
  std::vector<std::string> rest = TRY(ParseFlags(args, &inv.flags, outcome));
  // Help in the first pass returns at once, so the second pass cannot replace that outcome. An
  // empty first word counts as no command, and the words after it are dropped.
  if (*outcome == ParseOutcome::kHelp || rest.empty() || rest.front().empty()) return inv;
  inv.command = rest.front();
  rest.erase(rest.begin());
  inv.args = TRY(ParseFlags(rest, &inv.flags, outcome));
  return inv;
}

// A fixture wins over -udid, and `fetch_icons` matters only when a phone is read.
Result<void> BlockingLoad(CommandContext& ctx, bool fetch_icons) {
  if (!ctx.flags.fixture.empty()) return ctx.studio.LoadFixture(ctx.flags.fixture, PrintProgress);
  PrintProgress("Reading the phone\u2026");
  return ctx.studio.LoadDevice(ctx.flags.udid, fetch_icons, PrintProgress);
}

std::string ScanReport(const model::Layout& layout) {
  std::string out;
  for (size_t i = 0; i < layout.size(); ++i) {
    // Counts dictionary entries only. A folder is one tile whatever it holds, and an entry that is
    // not an array stays at 0.
    size_t tiles = 0;
    if (const plist::Array* items = layout[i].array()) {
      for (const Value& item : *items) tiles += item.is_dict() ? 1 : 0;
    }
    std::string status(ListStatus(i, layout[i]));
    char line[96];
    std::snprintf(line, sizeof line, "  [%2zu] %3zu tiles  %-13s\n", i, tiles, status.c_str());
    out += line;
  }
  return out;
}

nlohmann::json ScanJSON(const model::Layout& layout, const std::map<std::string, std::string>& names) {
  server::TileNamer namer(names);
  nlohmann::json lists = nlohmann::json::array();
  for (size_t i = 0; i < layout.size(); ++i) {
    nlohmann::json tiles = nlohmann::json::array();
    // A list that yields no tiles still gets its row with an empty array, so positions in the
    // output match those in the layout.
    if (auto drawn = server::tilesFor(static_cast<int>(i), layout[i], namer)) {
      for (const server::Tile& t : *drawn) {
        nlohmann::json tile = {{"kind", t.kind}, {"name", t.name}};
        // The key is left out when there is no bundle id, so readers must test for it.
        if (!t.bundle.empty()) tile["bundle"] = t.bundle;
        tiles.push_back(std::move(tile));
      }
    }
    lists.push_back({{"index", i}, {"status", ListStatus(i, layout[i])}, {"tiles", std::move(tiles)}});
  }
  return {{"lists", std::move(lists)}};
}

int Main(const std::vector<std::string>& args, std::string_view exe_path, std::string_view cwd) {
  // Internal words are handled before flag parsing and before the store is touched.
  if (std::optional<int> status = RunInternalWord(args)) return *status;
  ParseOutcome outcome;
  auto inv = ParseCommandLine(args, &outcome);
  // Status 2 marks a command line that could not be understood, while 1 marks a command that
  // failed.
  if (!inv) {
    std::cerr << inv.error().text() << "\nUsage of corvane:\n" << FlagDefaults();
    return 2;
  }
  // "help" has no row in the table, so it must be caught before FindCommand. Help and version both
  // return before the data folder is opened.
  if (outcome == ParseOutcome::kHelp || inv->command == "help") {
    PrintUsage(std::cout);
    return 0;
  }
  if (inv->flags.version) {
    std::cout << "corvane " << update::BuildVersion() << std::endl;
    return 0;
  }
  g_json_output = inv->flags.json;
  std::string command = inv->command;
  if (command.empty()) command = InAppBundle(exe_path, cwd) ? "gui" : "serve";

  auto data = std::make_shared<store::Store>(store::Store::DefaultRoot());
  // What a killed run left half-written goes before anything reads the
  // folder; then the folder is made private.
  store::RemoveLeftovers(data->Root(), std::time(nullptr));
  data->Tighten();
  auto studio = server::Studio::New(data);
  if (!studio) {
    std::cerr << "corvane: no entropy for a session token: " << studio.error().text() << std::endl;
    return 1;
  }
  ApplySettleSetting(**studio);
  const Command* cmd = FindCommand(command);
  if (cmd == nullptr) {
    PrintUsage();
    return 2;
  }
  // Holds references only. `inv` and `studio` are locals of Main and outlive the call to run, so a
  // command must not keep the context beyond its return.
  CommandContext ctx{inv->flags, inv->args, **studio};
  auto result = cmd->run(ctx);
  return result ? 0 : Fail(result.error());
}

}  // namespace corvane::cli
