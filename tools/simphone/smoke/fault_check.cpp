// Drives one service conversation through the real client library with our
// own framing, for checking the simulator's fault flags by eye or script.
// Usage: fault_check SERVICE TIMEOUT_MS XML_REQUEST...
// Sends each request on one connection and prints, per request, "N bytes
// after T ms: <body> [form]", "empty frame", or the library's error with the
// elapsed time. The body is shown as compact XML with dictionary keys in
// byte order, whichever form it came in; the form ("xml" or "binary")
// ends the line. Exits 1 when the connection cannot be set up.
#include <arpa/inet.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>
#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

long Ms(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since).count());
}

// A receive may return part of the data, so this repeats until `n` bytes are in. The timeout
// applies to each receive, so the total wait can be longer. On false, `err` holds the library's
// code, or -100 when a receive succeeded with no bytes.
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

// Quotes are left as they are, since the result goes between tags and not into attributes.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

std::string Base64(const char* bytes, uint64_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (uint64_t i = 0; i < n; i += 3) {
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended into the other bits.
    // Missing bytes of the last group stay zero.
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < n) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    // A group short of three bytes is padded: the single byte "M" (0x4D) gives digits 19 and 16,
    // then two padding signs, so "TQ==".
    out += i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kDigits[v & 63] : '=';
  }
  return out;
}

// Compact XML of `node`, dictionary keys in byte order.
std::string Compact(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      std::vector<std::pair<std::string, plist_t>> entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null key marks the end of the dictionary. Each key is the caller's to free, while the
        // values still belong to `node` and must not be freed here.
        if (key == nullptr) break;
        entries.emplace_back(key, value);
        free(key);
      }
      free(it);
      // Sorting makes replies with equal content print the same, whatever order the service wrote
      // the keys in.
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::string out = "<dict>";
      for (const auto& [key, value] : entries) out += "<key>" + Escaped(key) + "</key>" + Compact(value);
      return out + "</dict>";
    }
    case PLIST_ARRAY: {
      std::string out = "<array>";
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) out += Compact(plist_array_get_item(node, i));
      return out + "</array>";
    }
    case PLIST_STRING: {
      uint64_t n = 0;
      const char* text = plist_get_string_ptr(node, &n);
      return "<string>" + Escaped(std::string(text, n)) + "</string>";
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // Shown as signed, so a stored 18446744073709551615 prints as -1.
      return "<integer>" + std::to_string(static_cast<int64_t>(v)) + "</integer>";
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      char text[40];
      // Seventeen significant digits tell any two different doubles apart; 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", v);
      return std::string("<real>") + text + "</real>";
    }
    case PLIST_BOOLEAN: return plist_bool_val_is_true(node) ? "<true/>" : "<false/>";
    case PLIST_DATA: {
      uint64_t n = 0;
      const char* bytes = plist_get_data_ptr(node, &n);
      return "<data>" + Base64(bytes, n) + "</data>";
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Property list dates count from the start of 2001, and the added seconds move that to the
      // Unix epoch: 0 prints as 2001-01-01T00:00:00Z. Microseconds are not shown.
      std::time_t t = static_cast<std::time_t>(sec) + 978307200;
      std::tm tm{};
      gmtime_r(&t, &tm);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
      return std::string("<date>") + text + "</date>";
    }
    default: return "<unknown/>";
  }
}

// A reply as the line shows it: compact XML and its form.
std::string Shown(const std::string& reply) {
  // Binary property lists begin with this mark. Anything else is labelled xml, even when it does
  // not decode.
  bool binary = reply.rfind("bplist00", 0) == 0;
  plist_t root = nullptr;
  plist_from_memory(reply.data(), static_cast<uint32_t>(reply.size()), &root);
  if (root == nullptr) return "undecodable [" + std::string(binary ? "binary" : "xml") + "]";
  std::string shown = "<plist version=\"1.0\">" + Compact(root) + "</plist>";
  plist_free(root);
  // Cut before the form is added, so that a long line still ends with it.
  if (shown.size() > 20000) shown = shown.substr(0, 20000) + "...";
  return shown + (binary ? " [binary]" : " [xml]");
}

}  // namespace

int main(int argc, char** argv) {
  // Needs a service, a timeout and at least one request; otherwise it exits with 2 and prints
  // nothing.
  if (argc < 4) return 2;
  const char* service = argv[1];
  unsigned timeout = static_cast<unsigned>(std::atoi(argv[2]));
  idevice_t device = nullptr;
  // The null identifier takes whichever device the library finds first over usbmux. The comma
  // expression prints the message and returns 1.
  if (idevice_new_with_options(&device, nullptr, IDEVICE_LOOKUP_USBMUX)) return std::puts("no device"), 1;
  lockdownd_client_t lockdown = nullptr;
  if (int e = lockdownd_client_new_with_handshake(device, &lockdown, "faults"))
    return std::printf("handshake error %d\n", e), 1;
  lockdownd_service_descriptor_t port = nullptr;
  if (int e = lockdownd_start_service(lockdown, service, &port)) return std::printf("StartService error %d\n", e), 1;
  // The lockdown connection is no longer needed: the descriptor has what service_client_new needs
  // to connect.
  lockdownd_client_free(lockdown);
  service_client_t c = nullptr;
  if (service_client_new(device, port, &c)) return std::puts("service connect failed"), 1;
  for (int i = 3; i < argc; ++i) {
    // The argument is just the inner XML, such as a dict element; the header and the plist element
    // are added here.
    std::string body = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") + argv[i] + "</plist>";
    uint32_t be = htonl(static_cast<uint32_t>(body.size())), sent = 0;
    // The length prefix and the body share one buffer and go out in one send. A body of 255 bytes
    // is preceded by 00 00 00 FF.
    std::string frame(reinterpret_cast<char*>(&be), 4);
    frame += body;
    // Taken before the send, so the printed times include any delay the service adds. For a browse
    // with several frames, each time counts from the request and not from the previous frame.
    auto start = std::chrono::steady_clock::now();
    if (service_send(c, frame.data(), frame.size(), &sent) != SERVICE_E_SUCCESS) {
      std::printf("send failed\n");
      // Ends the remaining requests too, since they share this connection; the cleanup below still
      // runs.
      break;
    }
    // Browse answers with several frames: read until one says Complete or
    // Error, or the wait times out.
    for (int frames = 0; frames < 100; ++frames) {
      int err = 0;
      uint32_t len_be = 0;
      if (!ReceiveExact(c, reinterpret_cast<char*>(&len_be), 4, timeout, &err)) {
        // The first request is argv[3], hence i - 2. This break leaves just the frame loop, so the
        // next request is still tried on the same connection.
        std::printf("request %d: error %d after %ld ms\n", i - 2, err, Ms(start));
        break;
      }
      uint32_t len = ntohl(len_be);
      // A zero length has no body to read or decode, so it is reported by itself.
      if (len == 0) {
        std::printf("request %d: empty frame after %ld ms\n", i - 2, Ms(start));
        break;
      }
      std::string reply(len, '\0');
      if (!ReceiveExact(c, reply.data(), len, timeout, &err)) {
        std::printf("request %d: body error %d\n", i - 2, err);
        break;
      }
      std::string shown = Shown(reply);
      std::printf("request %d: %u bytes after %ld ms: %s\n", i - 2, len, Ms(start), shown.c_str());
      // A reply without the browsing status is taken as the last one, so ordinary services get one
      // read per request. While the status is there, reading goes on for up to 100 frames.
      if (shown.find("BrowsingApplications") == std::string::npos) break;
    }
  }
  service_client_free(c);
  lockdownd_service_descriptor_free(port);
  idevice_free(device);
  return 0;
}
