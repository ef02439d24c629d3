// corvane-simphone: the simulated iPhone. Plays the usbmux daemon and a
// phone on a local socket so that the device layer, reading, applying and
// the editor run end to end without hardware. See Usage() for the flags.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "simphone/options.h"
#include "simphone/phone.h"
#include "simphone/server.h"
#include "simphone/state.h"
#include "simphone/wire.h"

namespace corvane::simphone {
namespace {

constexpr int kUsageError = 2;

void OnStopSignal(int) { RequestStop(); }

void InstallSignals() {
  struct sigaction sa{};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// The listed devices: the -device entries, else one USB phone; -locked
// locks them all.
std::vector<DeviceEntry> Devices(const Options& options, const Phone& phone) {
  std::vector<DeviceEntry> devices = options.devices;
  if (devices.empty()) devices.push_back({Link::kUsb, phone.udid, false});
  for (DeviceEntry& d : devices) d.locked = d.locked || options.locked;
  return devices;
}

int Fail(const std::string& text) {
  std::cerr << "corvane-simphone: " << text << "\n";
  return kUsageError;
}

int Main(const std::vector<std::string>& args) {
  cli::ParseOutcome outcome;
  auto options = ParseOptions(args, &outcome);
  if (options && outcome == cli::ParseOutcome::kHelp) {
    std::cout << Usage();
    return 0;
  }
  if (!options) {
    std::cerr << "corvane-simphone: " << options.error().text() << "\n\n" << Usage();
    return kUsageError;
  }
  auto phone = options->profile.empty() ? Result<Phone>(GeneratePhone(options->generate))
                                        : LoadPhone(options->profile, options->generate);
  if (!phone) return Fail(phone.error().chain_text());
  std::vector<DeviceEntry> devices = Devices(*options, *phone);

  InstallSignals();
  std::vector<int> listeners;
  auto unix_fd = ListenUnix(options->socket);
  if (!unix_fd) return Fail(unix_fd.error().text());
  listeners.push_back(*unix_fd);
  if (options->tcp > 0) {
    auto tcp_fd = ListenTCP(options->tcp);
    if (!tcp_fd) {
      close(*unix_fd);
      unlink(options->socket.c_str());
      return Fail(tcp_fd.error().text());
    }
    listeners.push_back(*tcp_fd);
  }

  PhoneState state(std::move(*phone), *options);
  std::printf("corvane-simphone ready on UNIX:%s\n", options->socket.c_str());
  std::fflush(stdout);
  Run(listeners, state, devices);
  unlink(options->socket.c_str());
  // A connection that did not wind down in time may still touch `state`;
  // leave without running destructors under it.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace
}  // namespace corvane::simphone

int main(int argc, char** argv) {
  return corvane::simphone::Main(std::vector<std::string>(argv + 1, argv + argc));
}
