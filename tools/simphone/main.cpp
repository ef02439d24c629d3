// corvane-simphone: the simulated iPhone. Plays the usbmux daemon and a
// phone on a local socket so that the device layer, reading, applying and
// the editor run end to end without hardware. See Usage() for the flags.
#include <netinet/in.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "simphone/daemon.h"
#include "simphone/describe.h"
#include "simphone/options.h"
#include "simphone/phone.h"
#include "simphone/ports.h"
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

// A loopback address of this process's own for network entry `index`:
// 127.X.Y.Z with X.Y taken from the pid, so simulators running side by side
// do not collide on the phone's fixed ports.
uint32_t NetworkAddress(size_t index) {
  uint32_t pid = static_cast<uint32_t>(getpid());
  uint32_t x = 2 + (pid / 254) % 254, y = 1 + pid % 254;
  return (127u << 24) | (x << 16) | (y << 8) | static_cast<uint32_t>(1 + index % 254);
}

// The listed devices: the -device entries, else one USB phone (none with
// -no-devices); -locked locks them all.
std::vector<DeviceEntry> Devices(const Options& options, const Phone& phone) {
  std::vector<DeviceEntry> devices = options.devices;
  if (devices.empty() && !options.no_devices) devices.push_back({Link::kUsb, phone.udid, false, 0});
  for (size_t i = 0; i < devices.size(); ++i) {
    devices[i].locked = devices[i].locked || options.locked;
    if (devices[i].link == Link::kNetwork) devices[i].network_address = NetworkAddress(i);
  }
  return devices;
}

// The phone's own ports on each network entry's address, where a client
// connects directly rather than through the daemon. One that cannot listen
// is reported and left out: that entry then refuses connections.
void AddNetworkListeners(const std::vector<DeviceEntry>& devices, PhoneState& state,
                         std::vector<Listener>* listeners) {
  for (const DeviceEntry& device : devices) {
    if (device.link != Link::kNetwork) continue;
    for (int port : {int(kLockdownPort), int(kSpringBoardPort), int(kInstallationProxyPort)}) {
      auto fd = ListenTCP(device.network_address, port);
      if (!fd) {
        std::cerr << "corvane-simphone: " << fd.error().text() << "\n";
        continue;
      }
      listeners->push_back({*fd, [port, &state, &device](int conn) { ServePort(conn, port, state, device); }});
    }
  }
}

int Fail(const std::string& text) {
  std::cerr << "corvane-simphone: " << text << "\n";
  return kUsageError;
}

// -dump-layout: the layout the phone would serve, as it reads it.
int DumpLayout(const Phone& phone) {
  for (const std::string& line : DescribeLayout(phone.layout.get())) std::cout << line << "\n";
  return 0;
}

int Main(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  auto options = ParseOptions(args, &outcome);
  if (options && outcome == ParseOutcome::kHelp) {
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
  if (options->dump_layout) return DumpLayout(*phone);
  std::vector<DeviceEntry> devices = Devices(*options, *phone);

  InstallSignals();
  PhoneState state(std::move(*phone), *options);
  std::vector<Listener> listeners;
  auto serve_daemon = [&state, &devices](int conn) { ServeDaemon(conn, state, devices); };
  auto unix_fd = ListenUnix(options->socket);
  if (!unix_fd) return Fail(unix_fd.error().text());
  listeners.push_back({*unix_fd, serve_daemon});
  if (options->tcp > 0) {
    auto tcp_fd = ListenTCP(INADDR_LOOPBACK, options->tcp);
    if (!tcp_fd) {
      close(*unix_fd);
      unlink(options->socket.c_str());
      return Fail(tcp_fd.error().text());
    }
    listeners.push_back({*tcp_fd, serve_daemon});
  }
  AddNetworkListeners(devices, state, &listeners);

  std::printf("corvane-simphone ready on UNIX:%s\n", options->socket.c_str());
  std::fflush(stdout);
  Run(listeners);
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
