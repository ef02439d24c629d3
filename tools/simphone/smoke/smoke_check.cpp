// A smoke check of the simulated iPhone against the real client libraries
// (libimobiledevice, libusbmuxd), outside the test binary. Build and run
// with smoke_check.sh. Prints one line per step; exits non-zero on the
// first step that fails.
#include <arpa/inet.h>
#include <libimobiledevice/installation_proxy.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/sbservices.h>
#include <libimobiledevice/service.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns 1 so that main can report a step and exit in one statement.
int Fail(const char* step, int code) {
  std::printf("FAIL %s (%d)\n", step, code);
  return 1;
}

// A null node or one that is not a string gives an empty text. The library allocates the string,
// so it is copied and then freed.
std::string StringValue(plist_t node) {
  char* s = nullptr;
  if (node && plist_get_node_type(node) == PLIST_STRING) plist_get_string_val(node, &s);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// Our own framing over service_send/receive: 4-byte big-endian length, then
// an XML request; the reply must be a whole property list in one of the two
// forms the client library reads.
bool FramedGetIconState(idevice_t device, lockdownd_service_descriptor_t service, uint32_t* pages) {
  // Each step runs only while `ok` holds, so a failure skips the rest but still reaches the frees
  // at the end. `pages` is written only on success.
  service_client_t client = nullptr;
  if (service_client_new(device, service, &client) != SERVICE_E_SUCCESS) return false;
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>command</key>"
      "<string>getIconState</string><key>formatVersion</key><string>2</string></dict></plist>";
  uint32_t len = htonl(static_cast<uint32_t>(std::strlen(xml)));
  uint32_t sent = 0;
  // The prefix and the body go out in two sends, so the service has to put a frame together from
  // separate pieces.
  bool ok = service_send(client, reinterpret_cast<const char*>(&len), 4, &sent) == SERVICE_E_SUCCESS &&
            service_send(client, xml, std::strlen(xml), &sent) == SERVICE_E_SUCCESS;
  uint32_t got = 0, be = 0;
  ok = ok && service_receive_with_timeout(client, reinterpret_cast<char*>(&be), 4, &got, 5000) == SERVICE_E_SUCCESS && got == 4;
  // After a failure the body is empty, and the loop below does not run.
  std::string body(ok ? ntohl(be) : 0, '\0');
  size_t have = 0;
  while (ok && have < body.size()) {
    // One receive may bring only part of the body, so each asks for what is left and writes after
    // what is already there. The five-second timeout applies to each receive.
    ok = service_receive_with_timeout(client, body.data() + have, body.size() - have, &got, 5000) == SERVICE_E_SUCCESS;
    have += got;
  }
  plist_t root = nullptr;
  if (ok) plist_from_memory(body.data(), body.size(), &root);
  // Tested on the raw bytes, because the decoded tree no longer tells which form the reply came
  // in.
  bool known_form = body.rfind("<?xml", 0) == 0 || body.rfind("bplist00", 0) == 0;
  // The icon state must be an array at the top level, and its entries are what the printed count
  // refers to.
  ok = ok && known_form && root && plist_get_node_type(root) == PLIST_ARRAY;
  if (ok) *pages = plist_array_get_size(root);
  plist_free(root);
  service_client_free(client);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument, the first listed device is used.
  const char* want_udid = argc > 1 ? argv[1] : nullptr;
  idevice_info_t* list = nullptr;
  int count = 0;
  if (idevice_get_device_list_extended(&list, &count) != IDEVICE_E_SUCCESS) return Fail("list devices", -1);
  for (int i = 0; i < count; ++i)
    std::printf("device %s conn_type=%d\n", list[i]->udid, static_cast<int>(list[i]->conn_type));
  // Copied into a string, because the list that owns the identifier is freed on the next line.
  std::string udid = want_udid ? want_udid : (count > 0 ? list[0]->udid : "");
  idevice_device_list_extended_free(list);
  if (udid.empty()) return Fail("no device", 0);

  idevice_t device = nullptr;
  // SMOKE_NETWORK=1 lets the library reach a network entry directly.
  int lookup = std::getenv("SMOKE_NETWORK") ? (IDEVICE_LOOKUP_USBMUX | IDEVICE_LOOKUP_NETWORK) : IDEVICE_LOOKUP_USBMUX;
  // The lookup goes by the environment variable being set, whatever its value: SMOKE_NETWORK=0
  // also allows the network.
  if (int e = idevice_new_with_options(&device, udid.c_str(), static_cast<idevice_options>(lookup)))
    return Fail("idevice_new", e);
  lockdownd_client_t lockdown = nullptr;
  if (int e = lockdownd_client_new_with_handshake(device, &lockdown, "smoke")) return Fail("handshake", e);
  // These four must be readable after the handshake; an error on one fails the check under the
  // key's name.
  for (const char* key : {"DeviceName", "ProductVersion", "ProductType", "UniqueDeviceID"}) {
    plist_t value = nullptr;
    if (int e = lockdownd_get_value(lockdown, nullptr, key, &value)) return Fail(key, e);
    std::printf("%s = %s\n", key, StringValue(value).c_str());
    plist_free(value);
  }
  plist_t missing = nullptr;
  int missing_error = lockdownd_get_value(lockdown, nullptr, "WiFiAddress", &missing);
  std::printf("WiFiAddress -> error %d\n", missing_error);
  // A negative check: the phone must refuse this key, so success is the failure here.
  if (missing_error == 0) return Fail("missing value refused", 0);

  lockdownd_service_descriptor_t sb_port = nullptr;
  if (int e = lockdownd_start_service(lockdown, "com.apple.springboardservices", &sb_port)) return Fail("StartService", e);
  // The descriptor outlives the lockdown client and is all the framed check needs to connect.
  lockdownd_client_free(lockdown);
  uint32_t framed_pages = 0;
  // The framed request comes before the library's own, so a framing fault shows up as a step of
  // its own.
  if (!FramedGetIconState(device, sb_port, &framed_pages)) return Fail("framed getIconState", 0);
  std::printf("framed getIconState: %u lists\n", framed_pages);
  lockdownd_service_descriptor_free(sb_port);

  sbservices_client_t sb = nullptr;
  // Opens a new service connection of its own, separate from the framed one above.
  if (int e = sbservices_client_start_service(device, &sb, "smoke")) return Fail("sbservices start", e);
  plist_t state = nullptr;
  // Asks for the same format version as the framed request. `state` is kept for the write below.
  if (int e = sbservices_get_icon_state(sb, &state, "2")) return Fail("getIconState", e);
  std::printf("getIconState: %u lists\n", plist_array_get_size(state));
  char* png = nullptr;
  uint64_t png_size = 0;
  if (int e = sbservices_get_home_screen_wallpaper_pngdata(sb, &png, &png_size)) return Fail("wallpaper", e);
  std::printf("wallpaper: %llu bytes\n", static_cast<unsigned long long>(png_size));
  // The library allocates each image for the caller, so the buffer is freed and the pointer
  // cleared before it is used for the icon.
  free(png);
  png = nullptr;
  if (int e = sbservices_get_icon_pngdata(sb, "com.apple.weather", &png, &png_size)) return Fail("icon", e);
  std::printf("icon: %llu bytes\n", static_cast<unsigned long long>(png_size));
  free(png);
  // The library sends setIconState without reading a reply; it goes last.
  if (int e = sbservices_set_icon_state(sb, state)) return Fail("setIconState", e);
  plist_free(state);
  sbservices_client_free(sb);

  instproxy_client_t ip = nullptr;
  if (int e = instproxy_client_start_service(device, &ip, "smoke")) return Fail("instproxy start", e);
  plist_t options = instproxy_client_options_new();
  // The option list is read as key and value pairs until the null, which must be there. "Any" asks
  // for both system and user apps.
  instproxy_client_options_add(options, "ApplicationType", "Any", nullptr);
  plist_t apps = nullptr;
  // The library gathers the partial browse replies into one array, so the count printed is the
  // total.
  if (int e = instproxy_browse(ip, options, &apps)) return Fail("browse", e);
  std::printf("browse: %u apps\n", plist_array_get_size(apps));
  plist_free(apps);
  instproxy_client_options_free(options);
  instproxy_client_free(ip);
  idevice_free(device);
  // Reached only when no earlier step returned through Fail.
  std::printf("OK\n");
  return 0;
}
