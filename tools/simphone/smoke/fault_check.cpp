// Drives one service conversation through the real client library with our
// own framing, for checking the simulator's fault flags by eye or script.
// Usage: fault_check SERVICE TIMEOUT_MS XML_REQUEST...
// Sends each request on one connection and prints, per request, "reply N
// bytes: <body>", "empty frame", or the library's error with the elapsed
// time. Exits 1 when the connection cannot be set up.
#include <arpa/inet.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long Ms(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since).count());
}

bool ReceiveExact(service_client_t c, char* out, uint32_t n, unsigned timeout, int* err) {
  uint32_t have = 0;
  while (have < n) {
    uint32_t got = 0;
    *err = service_receive_with_timeout(c, out + have, n - have, &got, timeout);
    if (*err != SERVICE_E_SUCCESS) return false;
    if (got == 0) return (*err = -100, false);
    have += got;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* service = argv[1];
  unsigned timeout = static_cast<unsigned>(std::atoi(argv[2]));
  idevice_t device = nullptr;
  if (idevice_new_with_options(&device, nullptr, IDEVICE_LOOKUP_USBMUX)) return std::puts("no device"), 1;
  lockdownd_client_t lockdown = nullptr;
  if (int e = lockdownd_client_new_with_handshake(device, &lockdown, "faults"))
    return std::printf("handshake error %d\n", e), 1;
  lockdownd_service_descriptor_t port = nullptr;
  if (int e = lockdownd_start_service(lockdown, service, &port)) return std::printf("StartService error %d\n", e), 1;
  lockdownd_client_free(lockdown);
  service_client_t c = nullptr;
  if (service_client_new(device, port, &c)) return std::puts("service connect failed"), 1;
  for (int i = 3; i < argc; ++i) {
    std::string body = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") + argv[i] + "</plist>";
    uint32_t be = htonl(static_cast<uint32_t>(body.size())), sent = 0;
    std::string frame(reinterpret_cast<char*>(&be), 4);
    frame += body;
    auto start = std::chrono::steady_clock::now();
    if (service_send(c, frame.data(), frame.size(), &sent) != SERVICE_E_SUCCESS) {
      std::printf("send failed\n");
      break;
    }
    // Browse answers with several frames: read until one says Complete or
    // Error, or the wait times out.
    for (int frames = 0; frames < 100; ++frames) {
      int err = 0;
      uint32_t len_be = 0;
      if (!ReceiveExact(c, reinterpret_cast<char*>(&len_be), 4, timeout, &err)) {
        std::printf("request %d: error %d after %ld ms\n", i - 2, err, Ms(start));
        break;
      }
      uint32_t len = ntohl(len_be);
      if (len == 0) {
        std::printf("request %d: empty frame after %ld ms\n", i - 2, Ms(start));
        break;
      }
      std::string reply(len, '\0');
      if (!ReceiveExact(c, reply.data(), len, timeout, &err)) {
        std::printf("request %d: body error %d\n", i - 2, err);
        break;
      }
      std::string shown = reply.substr(reply.find("<plist"));
      if (shown.size() > 20000) shown = shown.substr(0, 20000) + "...";
      std::printf("request %d: %u bytes after %ld ms: %s\n", i - 2, len, Ms(start), shown.c_str());
      if (reply.find("BrowsingApplications") == std::string::npos) break;
    }
  }
  service_client_free(c);
  lockdownd_service_descriptor_free(port);
  idevice_free(device);
  return 0;
}
