// The simulated iPhone's command line: where it listens, which phone it
// plays, which devices the daemon lists and how the phone misbehaves.
//
// Flags accept one or two dashes and "-name=value"; a switch alone means
// true and takes "=false" too. Parsing stops at "--" or the first argument
// that is not a flag. Not thread-safe; parsed once at start-up and then
// only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace corvane::simphone {

// How the daemon reports a device's connection.
enum class Link { kUsb, kNetwork, kBlank };

// One device the daemon lists. Every entry serves the same phone.
struct DeviceEntry {
  Link link = Link::kUsb;
  std::string udid;
  bool locked = false;
  // A network entry's loopback address (host byte order), where the phone's
  // ports answer directly, as a phone on Wi-Fi does; chosen at start-up.
  uint32_t network_address = 0;
};

// What setIconState answers.
enum class SetReply { kDict, kEmpty, kNone, kError, kDrop, kErrorTaken };

struct Options {
  std::string socket;
  int tcp = 0;
  std::string profile;
  int generate = 24;
  // Empty: one USB device with the profile's UDID, unless no_devices.
  std::vector<DeviceEntry> devices;
  bool no_devices = false;

  bool locked = false;
  bool not_paired = false;
  int slow_ms = 0;
  // One app whose icon is answered only after the client has given up.
  std::string slow_icon;
  // Negative: never drop.
  int drop_after = -1;
  SetReply set_reply = SetReply::kDict;
  bool ignore_writes = false;
  bool rearrange_writes = false;
  // Rearrange as rearrange_writes does, but leave the installed apps the
  // layout left out off every page, as phones that keep them in the App
  // Library do.
  bool rearrange_leave_out = false;
  bool dict_layout = false;
  // Close the connection on the metrics request, as a phone that chokes
  // on it does.
  bool drop_metrics = false;
  // A lockdown request (StartSession, StartService...) never answered.
  std::string stall_lockdown;
  bool keep_writes = false;
  int batch = 40;
  bool browse_error = false;
  int browse_flood = 0;
  // Refuse a SpringBoard connection while another one is open, as some
  // phones do.
  bool one_springboard = false;
  // A taken write settles over three reads, as SpringBoard may: read once
  // as written, then closed up, then with left-out apps brought back.
  bool adjust_writes = false;

  // Print the layout the phone would serve, in its canonical item form
  // (describe.h), and exit without listening.
  bool dump_layout = false;
};

// Why parsing stopped: a whole command line, or a request for the usage.
enum class ParseOutcome { kParsed, kHelp };

// Parses the whole command line (without the program name). Failures
// carry the text to print before the usage; kHelp asks for the usage only.
Result<Options> ParseOptions(const std::vector<std::string>& args, ParseOutcome* outcome);

// The usage text: every flag and the profile format.
std::string Usage();

}  // namespace corvane::simphone
