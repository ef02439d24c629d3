/*
 * Turns the command line into an Options value by way of a table of flag handlers. ParseOptions
 * builds the table over its own Options, ParseFlags matches each leading argument to a handler,
 * and the handler's setter converts the text and stores it. The first failure ends parsing and
 * travels back as the error text. Rules that join several flags are checked last, on the final
 * values, so the order of flags does not matter to them. The usage text is written out by hand and
 * has to be kept in step with the table.
 */
#include "simphone/options.h"

#include <charconv>
#include <climits>
#include <functional>
#include <string_view>

namespace corvane::simphone {

namespace {

// One flag: its name, whether it is a switch (no value needed), and what
// takes its text value. A setter may run more than once, so a flag can
// repeat.
struct FlagHandler {
  // Without dashes. It is a view, so the text must outlive the handler; the names in this table
  // are string literals.
  std::string_view name;
  bool is_switch;
  // Stores the value or returns an error, which ends the parsing.
  std::function<Result<void>(std::string_view value)> set;
};

// Matches the listed spellings exactly, so "yes" and "tRUE" are errors. So is the empty value that
// "-locked=" gives.
Result<bool> ParseSwitchValue(std::string_view name, std::string_view value) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (value == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (value == f) return false;
  }
  return Error("invalid boolean value \"" + std::string(value) + "\" for -" + std::string(name) + ": parse error");
}

Result<int> ParseIntValue(std::string_view name, std::string_view value) {
  std::string_view digits = value;
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is taken off first.
  // The error below still quotes the value as it was typed.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int out = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // The end check rejects trailing text: for "12ms" from_chars reads 12 and stops at the "m". A
  // number too large for an int sets ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return Error("invalid value \"" + std::string(value) + "\" for flag -" + std::string(name) + ": parse error");
  return out;
}

// The result points into `handlers` and is valid only while that vector is unchanged. Null means
// that no flag has this name.
const FlagHandler* FindHandler(const std::vector<FlagHandler>& handlers, std::string_view name) {
  for (const FlagHandler& h : handlers) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

// Runs the handlers over the flags at the front of `args`; returns the
// arguments left after them.
Result<std::vector<std::string>> ParseFlags(const std::vector<std::string>& args,
                                            const std::vector<FlagHandler>& handlers, ParseOutcome* outcome) {
  *outcome = ParseOutcome::kParsed;
  // Index of the next argument not yet read; what lies from here to the end is returned as left
  // over.
  size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    // A plain word or a lone "-" ends the flags and stays among the arguments left over.
    if (arg.size() < 2 || arg[0] != '-') break;
    ++i;
    // The index has already moved past "--", so the marker itself is not left over.
    if (arg == "--") break;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    // Rejects forms such as "---tcp" and "-=5". The index is one ahead by now, hence i - 1 for the
    // argument being read.
    if (arg.empty() || arg[0] == '-' || arg[0] == '=') return Error("bad flag syntax: " + args[i - 1]);
    // Splits at the first "=", so "-profile=a=b" gives the value "a=b". Without one, find returns
    // npos and substr takes the whole text as the name.
    size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    const FlagHandler* handler = FindHandler(handlers, name);
    if (handler == nullptr) {
      // Help is looked for only after the table, so a handler of that name would win. It returns
      // at once and leaves later arguments unread, but a bad flag before it has already failed.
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
      // A switch does not take the next argument. In "-locked false" the switch becomes true, and
      // "false" ends the flags and is later refused as an unexpected argument.
      value = "true";
    } else if (i < args.size()) {
      // Takes the next argument whatever it looks like: "-socket -tcp" sets the socket to "-tcp".
      value = args[i++];
    } else {
      return Error("flag needs an argument: -" + std::string(name));
    }
    // Setters run as flags are read, so those before a failing one have already changed the
    // target.
    TRY(handler->set(value));
  }
  return std::vector<std::string>(args.begin() + static_cast<ptrdiff_t>(i), args.end());
}

Result<DeviceEntry> ParseDevice(std::string_view text) {
  // Built up front because each way to fail below returns this same text, with the whole value
  // quoted.
  Error bad("invalid value \"" + std::string(text) +
            "\" for flag -device: want KIND:UDID[:locked], KIND usb, network or blank");
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return bad;
  DeviceEntry entry;
  std::string_view kind = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  if (kind == "usb") {
    entry.link = Link::kUsb;
  } else if (kind == "network") {
    entry.link = Link::kNetwork;
  } else if (kind == "blank") {
    entry.link = Link::kBlank;
  } else {
    return bad;
  }
  // The suffix is removed before the UDID is checked. "network:A1:locked" splits into "network"
  // and "A1:locked", then leaves "A1" with locked set. In "usb:locked" the rest has no colon
  // before the word, so "locked" is the UDID.
  if (rest.ends_with(":locked")) {
    entry.locked = true;
    rest.remove_suffix(std::string_view(":locked").size());
  }
  // Refuses an empty UDID, as in "usb:" or "usb::locked", and a leftover colon, as in
  // "usb:A1:open", where the last part is not a known suffix.
  if (rest.empty() || rest.find(':') != std::string_view::npos) return bad;
  entry.udid = std::string(rest);
  return entry;
}

// The match is exact and case-sensitive.
Result<SetReply> ParseSetReply(std::string_view text) {
  if (text == "dict") return SetReply::kDict;
  if (text == "empty") return SetReply::kEmpty;
  if (text == "none") return SetReply::kNone;
  if (text == "error") return SetReply::kError;
  if (text == "drop") return SetReply::kDrop;
  if (text == "error-taken") return SetReply::kErrorTaken;
  return Error("invalid value \"" + std::string(text) +
               "\" for flag -set-reply: want dict, empty, none, error, error-taken or drop");
}

// The setter keeps the raw pointer, so `field` must outlive the handler. A repeated switch
// overwrites the earlier value, so "-locked -locked=false" ends up false.
FlagHandler Switch(std::string_view name, bool* field) {
  return {name, true, [name, field](std::string_view v) -> Result<void> {
            *field = TRY(ParseSwitchValue(name, v));
            return {};
          }};
}

// An integer flag that must lie in [min, max].
FlagHandler Number(std::string_view name, int* field, int min, int max = INT_MAX) {
  return {name, false, [name, field, min, max](std::string_view v) -> Result<void> {
            int n = TRY(ParseIntValue(name, v));
            // The range is checked before the field is written, so a refused number leaves the old
            // value in place.
            if (n < min || n > max) {
              std::string text = "invalid value \"" + std::string(v) + "\" for flag -";
              text.append(name).append(": must be ").append(std::to_string(min));
              // INT_MAX stands for no upper limit and only changes the wording: "must be 0 or
              // more" for -slow, "must be 1 to 65535" for -tcp.
              if (max == INT_MAX) {
                text.append(" or more");
              } else {
                text.append(" to ").append(std::to_string(max));
              }
              return Error(text);
            }
            *field = n;
            return {};
          }};
}

// Takes any text, the empty one included. "-socket=" therefore leaves the socket empty, which
// ParseOptions treats the same as a flag that was not given.
FlagHandler Text(std::string_view name, std::string* field) {
  return {name, false, [field](std::string_view v) -> Result<void> {
            *field = std::string(v);
            return {};
          }};
}

// Every setter holds a pointer into `o`, so the table must not be used once `o` is gone or has
// moved. A new flag needs a field in Options, an entry here and a line in Usage.
std::vector<FlagHandler> Handlers(Options* o) {
  return {
      Text("socket", &o->socket),
      Number("tcp", &o->tcp, 1, 65535),
      Text("profile", &o->profile),
      Number("generate", &o->generate, 0),
      {"device", false,
       [o](std::string_view v) -> Result<void> {
         // Appends where the other setters overwrite, so repeated flags build the device list in
         // the order given.
         o->devices.push_back(TRY(ParseDevice(v)));
         return {};
       }},
      Switch("no-devices", &o->no_devices),
      Switch("locked", &o->locked),
      Switch("not-paired", &o->not_paired),
      Number("slow", &o->slow_ms, 0),
      Text("slow-icon", &o->slow_icon),
      Number("drop-after", &o->drop_after, 0),
      {"set-reply", false,
       [o](std::string_view v) -> Result<void> {
         o->set_reply = TRY(ParseSetReply(v));
         return {};
       }},
      Switch("ignore-writes", &o->ignore_writes),
      Switch("rearrange-writes", &o->rearrange_writes),
      Switch("rearrange-leave-out", &o->rearrange_leave_out),
      Switch("dict-layout", &o->dict_layout),
      Switch("drop-metrics", &o->drop_metrics),
      Text("stall-lockdown", &o->stall_lockdown),
      Switch("keep-writes", &o->keep_writes),
      Number("batch", &o->batch, 1),
      Switch("browse-error", &o->browse_error),
      Number("browse-flood", &o->browse_flood, 0),
      Switch("one-springboard", &o->one_springboard),
      Switch("adjust-writes", &o->adjust_writes),
      Switch("dump-layout", &o->dump_layout),
  };
}

}  // namespace

Result<Options> ParseOptions(const std::vector<std::string>& args, ParseOutcome* outcome) {
  Options options;
  // Declared after `options` because the setters write straight into it.
  std::vector<FlagHandler> handlers = Handlers(&options);
  std::vector<std::string> rest = TRY(ParseFlags(args, handlers, outcome));
  // Asking for help skips the checks below, so "-help" works without a socket.
  if (*outcome == ParseOutcome::kHelp) return options;
  // Flags are the only arguments taken; a word after "--" is refused here too.
  if (!rest.empty()) return Error("unexpected argument: " + rest.front());
  // Printing the layout needs no listener, hence the exception.
  if (options.socket.empty() && !options.dump_layout) return Error("the -socket flag is required");
  // Looks at the final value, so "-no-devices=false" goes together with -device.
  if (options.no_devices && !options.devices.empty())
    return Error("-no-devices and -device exclude each other");
  if (options.keep_writes && options.profile.empty())
    return Error("-keep-writes needs -profile: there is no folder to keep the layout in");
  return options;
}

std::string Usage() {
  // A raw string: quotes and line breaks are printed as they stand, and a closing parenthesis
  // followed directly by a double quote would end it. The defaults 24 and 40 repeat the initial
  // values of generate and batch in Options.
  return R"(Usage: corvane-simphone -socket PATH [flags]
       corvane-simphone -dump-layout [-profile DIR | -generate N]

Plays the usbmux daemon and an iPhone on a local socket, for tests and demos.
Clients reach it with USBMUXD_SOCKET_ADDRESS=UNIX:PATH. When it is ready it
prints "corvane-simphone ready on UNIX:PATH". SIGINT or SIGTERM removes the
socket file and exits 0; bad flags or an unreadable profile exit 2.
Requests may come as binary or XML property lists. SpringBoard answers in
the binary form, as a phone's does; lockdown, the installation proxy and
the daemon answer in XML.

Flags (one or two dashes; -name=value also works):
  -socket PATH        the daemon's unix socket (required)
  -tcp PORT           also listen on 127.0.0.1:PORT
  -profile DIR        the phone to play (format below)
  -generate N         without a profile (or when DIR has no phone.json): a
                      made-up phone with N installed apps (default 24)
  -device KIND:UDID[:locked]
                      list this device; repeat for more, in order. KIND is
                      usb, network (ConnectionType "Network") or blank (empty
                      ConnectionType). Every entry serves the same phone under
                      its own UniqueDeviceID; ":locked" makes that entry behave
                      as -locked. A network entry's ports answer directly on a
                      loopback address of its own (its NetworkAddress), as a
                      phone on Wi-Fi does. Default: one usb device with the
                      phone's UDID.
  -no-devices         list no device at all (an empty DeviceList)
  -dump-layout        print the layout the phone would serve (with -profile,
                      the one in DIR/layout.plist, which -keep-writes
                      updates) as the phone reads it: a line per list and
                      per item, with the item's kind and every key and
                      value; folder members and stack elements on lines of
                      their own. Then exit; -socket is not needed.

Faults:
  -locked             lockdown refuses a session: Error "PasswordProtected"
  -not-paired         no pair record (ReadPairRecord answers Result 2) and
                      lockdown refuses to pair
  -slow MS            delay every service reply by MS milliseconds
  -slow-icon BUNDLE   answer that app's icon only after 5 seconds, long after
                      a client has stopped waiting
  -drop-after N       after N service requests in all, close the connection
                      of every later service request without a reply
  -set-reply MODE     what setIconState answers: dict ({}, the default),
                      empty (a zero-length frame), none (nothing; the
                      connection stays open), error (Error "ImportFailed";
                      the layout is not taken), error-taken (the same error,
                      but the layout is taken) or drop (the layout is taken,
                      then the connection closes without a reply)
  -ignore-writes      answer setIconState but keep serving the old layout
  -rearrange-writes   take a written layout as a phone does: drop entries that
                      are not dictionaries, drop empty pages, keep at most 15
                      pages, and put installed apps the layout left out on a
                      new last page
  -rearrange-leave-out
                      take a written layout as -rearrange-writes does, but
                      leave installed apps the layout left out off every page
                      (in the App Library only), as some phones do
  -adjust-writes      take a written layout as -rearrange-writes does, but
                      settle over three reads after the write, as SpringBoard
                      may: the first getIconState answers the layout as
                      written, the second with gaps closed and empty pages
                      dropped, the third and later with the apps the layout
                      left out brought back on a new last page
  -one-springboard    refuse a SpringBoard connection (the daemon answers
                      "connection refused") while another one is open
  -dict-layout        getIconState answers {Error: "Locked"} instead of the
                      layout
  -stall-lockdown REQUEST
                      never answer that lockdown request (StartSession,
                      StartService...) nor any later one on its connection
  -drop-metrics       close the connection on getHomeScreenIconMetrics without
                      a reply
  -keep-writes        save a taken layout to DIR/layout.plist (needs -profile);
                      without it a taken layout lasts until the process ends
  -batch N            installed apps per Browse reply (default 40)
  -browse-error       Browse answers {Status: "Error", Error: "BrowseFailed"}
  -browse-flood N     Browse first sends N replies that list no app

Profile folder DIR:
  phone.json   {"name": "Alex's iPhone", "ios": "17.5", "model": "iPhone15,2",
                "udid": "00008030-001A2B3C4D5E6F70",
                "metrics": {"homeScreenIconColumns": 4, ...},
                "apps": [{"bundle": "com.example.mail", "name": "Mail",
                          "bundle_name": "Mail", "type": "User",
                          "store_id": "1108187390", "version": "2.1"}, ...]}
               Metrics: integers are sent as <integer>, other numbers as
               <real>, strings as <string>. Without "metrics": those of
               the made-up phone; with it, only the ones it names.
               App keys are sent as CFBundleIdentifier (bundle),
               CFBundleDisplayName (name), CFBundleName (bundle_name),
               ApplicationType (type), AppStoreItemIdentifier (store_id; an
               integer when all digits) and CFBundleShortVersionString
               (version); absent or empty keys are not sent. "genre" (an
               App Store genre) is sent as iTunesMetadata, a binary plist
               in a data value with genre, itemName and a made-up buyer,
               as a phone holds it for a store app. "icon": false
               gives the app no icon (empty pngData). An app without name
               or bundle_name is called after its bundle identifier in
               the layout ("com.example.photoEditor": "Photo Editor").
  layout.plist the icon state as a binary or XML property list: the dock,
               then the pages. Absent: the apps in order, dock first.
               -keep-writes saves it as indented XML.
  icons/<bundle>.png, wallpaper.png
               optional; missing ones are generated (a colour per app).
)";
}

}  // namespace corvane::simphone
