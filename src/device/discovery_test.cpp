// Device choice and identity against the simulated iPhone over its socket.
#include "device/discovery.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "device/test_simphone.h"
#include "plist/xml_writer.h"
#include "server/friendly.h"

namespace corvane::device {
namespace {

using testing::SimPhone;

// The UDID of the phone that is simulated when no -device argument is given.
constexpr const char* kPhoneUDID = "00008030-001A2B3C4D5E6F70";

// A macro and not a function, because ASSERT_EQ returns only from the function it stands in: here
// it ends the test itself when the phone did not start.
#define ASSERT_READY(phone) ASSERT_EQ((phone).failure(), "")

// Each case lists its devices in the daemon's order. The first one shows that a wired phone wins
// from second place, the others that ties go to the earlier entry.
TEST(ConnectTest, PrefersWiredEntriesThenTheDaemonsOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> devices;
    const char* udid;
    const char* connection;
  };
  const Case cases[] = {
      {"wired after network wins", {"network:NET-1", "usb:USB-1"}, "USB-1", "USB"},
      {"first of two wired", {"usb:USB-1", "network:NET-1", "usb:USB-2"}, "USB-1", "USB"},
      {"only network: the first", {"network:NET-1", "network:NET-2"}, "NET-1", "Network"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    // Turns each device into a pair of arguments, so two devices give four.
    for (const std::string& d : c.devices) args.insert(args.end(), {"-device", d});
    SimPhone phone(args);
    ASSERT_READY(phone);
    Result<Entry> entry = Connect("");
    ASSERT_TRUE(entry) << c.label << ": " << entry.error().chain_text();
    EXPECT_EQ(entry->udid, c.udid) << c.label;
    EXPECT_EQ(entry->connection, c.connection) << c.label;
    EXPECT_GT(entry->handle, 0u) << c.label;
  }
}

// A UDID given by name bypasses the preference for wired phones: NET-1 is found although USB-1 is
// listed first.
TEST(ConnectTest, NamedUDIDIsFoundOrReportedAsNotFound) {
  SimPhone phone({"-device", "usb:USB-1", "-device", "network:NET-1"});
  ASSERT_READY(phone);
  Result<Entry> network = Connect("NET-1");
  ASSERT_TRUE(network) << network.error().chain_text();
  EXPECT_EQ(network->connection, "Network");

  Result<Entry> missing = Connect("NOPE-1");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().chain_text().find("not found"), std::string::npos);
  // A phone that is absent by name reads to the user just like no phone at all; only the technical
  // chain tells the two apart.
  EXPECT_EQ(server::Friendly(missing.error()), kNoIPhoneSentence);
}

// A daemon that lists no devices: answers every request with an empty list.
class EmptyDaemon {
 public:
  // Listens on the socket path of the simulated phone and points the library there. The thread
  // starts last, when the listener and the address are in place.
  EmptyDaemon() {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SimPhone::Socket();
    // The address was zeroed and the copy stops one byte short, so the path stays terminated even
    // when it is cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // A socket file left over from an earlier run would make bind fail with the address in use.
    unlink(path.c_str());
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          listen(listener_, 4) == 0;
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + path).c_str(), 1);
    serving_ = std::thread([this] { Serve(); });
  }
  ~EmptyDaemon() {
    // The order matters: the flag lets the thread leave its loop, the join waits for it, and only
    // then is the listener closed, so the thread never polls a closed descriptor.
    stop_ = true;
    serving_.join();
    close(listener_);
    unlink(SimPhone::Socket().c_str());
  }
  bool ok() const { return ok_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // Waits 20 ms at a time so that an idle thread soon sees stop_; a blocking accept would
      // leave the destructor stuck in join.
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Answer(fd);
      close(fd);
    }
  }
  // One request: a 16-byte little-endian header (length, version, type,
  // tag) and its body; the reply echoes the tag.
  static void Answer(int fd) {
    uint32_t header[4];
    // The length counts the header too. A value below 16 is refused because the subtraction on the
    // next line would wrap round to a huge size.
    if (!ReadAll(fd, header, sizeof header) || header[0] < sizeof header) return;
    std::string body(header[0] - sizeof header, '\0');
    if (!ReadAll(fd, body.data(), body.size())) return;
    std::string reply = plist::WriteXML(plist::Value(plist::Dict{{"DeviceList", plist::Array{}}}));
    // The reply's length includes its own 16 bytes, and header[3] is the tag of the request, which
    // ties the answer to it.
    uint32_t out[4] = {static_cast<uint32_t>(sizeof out + reply.size()), 1, 8, header[3]};
    std::string message(reinterpret_cast<const char*>(out), sizeof out);
    message.append(reply);
    (void)!write(fd, message.data(), message.size());
  }
  // Loops because a stream socket may deliver fewer bytes than asked for. Each wait is limited to
  // 2 seconds, and a peer that closes early gives false; a size of 0 succeeds without reading.
  static bool ReadAll(int fd, void* buffer, size_t size) {
    char* at = static_cast<char*>(buffer);
    while (size > 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return false;
      ssize_t n = read(fd, at, size);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int listener_ = -1;
  bool ok_ = false;
  // Atomic because the destructor sets it on the test's thread while the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

TEST(ConnectTest, NoDevicesIsTheNoIPhoneSentenceWithTheSentinel) {
  EmptyDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  Result<Entry> entry = Connect("");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().text(), kNoIPhoneSentence);
  EXPECT_EQ(entry.error().kind(), ErrorKind::kDevice);
  ASSERT_NE(entry.error().cause(), nullptr);
  EXPECT_EQ(entry.error().cause()->kind(), ErrorKind::kNoDevice);
  EXPECT_EQ(entry.error().cause()->text(), "no device found");

  // The same empty list is an error for Connect, which needs a phone, but a success with no
  // records for List.
  Result<std::vector<Info>> list = List();
  ASSERT_TRUE(list) << list.error().chain_text();
  EXPECT_TRUE(list->empty());
}

TEST(ConnectTest, UnreachableDaemonNamesIt) {
  // Nothing listens at this path, so fetching the list itself fails, and List reports that instead
  // of an empty result.
  std::string missing = SimPhone::Socket() + "-absent";
  setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + missing).c_str(), 1);
  Result<Entry> entry = Connect("");
  ASSERT_FALSE(entry);
  EXPECT_NE(entry.error().chain_text().find("usbmuxd"), std::string::npos)
      << entry.error().chain_text();
  Result<std::vector<Info>> list = List();
  EXPECT_FALSE(list);
}

// The device library refuses a whole device list in which one entry has a
// connection type it does not know (empty included), so such a daemon reads
// as unreachable rather than as a phone of "unknown" connection.
TEST(ConnectTest, UntypedEntryMakesTheListFail) {
  SimPhone phone({"-device", "usb:USB-1", "-device", "blank:BLANK-1"});
  ASSERT_READY(phone);
  Result<Entry> entry = Connect("");
  ASSERT_FALSE(entry);
  EXPECT_NE(entry.error().chain_text().find("usbmuxd"), std::string::npos)
      << entry.error().chain_text();
}

TEST(SocketAddressTest, BarePathBecomesAUnixAddress) {
  SimPhone phone({});
  ASSERT_READY(phone);
  // Set after the phone has started, so the bare path is what NormaliseSocketAddress finds.
  setenv("USBMUXD_SOCKET_ADDRESS", SimPhone::Socket().c_str(), 1);
  NormaliseSocketAddress();
  EXPECT_EQ(std::string(getenv("USBMUXD_SOCKET_ADDRESS")), "UNIX:" + SimPhone::Socket());
  // Connecting shows that the rewritten address really works and not just that its text is right.
  Result<Entry> entry = Connect("");
  ASSERT_TRUE(entry) << entry.error().chain_text();
  EXPECT_EQ(entry->udid, kPhoneUDID);

  // An address of host and port is not a path and must come through unchanged.
  setenv("USBMUXD_SOCKET_ADDRESS", "127.0.0.1:27015", 1);
  NormaliseSocketAddress();
  EXPECT_EQ(std::string(getenv("USBMUXD_SOCKET_ADDRESS")), "127.0.0.1:27015");
}

TEST(GetInfoTest, ReadsTheIdentityFromLockdown) {
  SimPhone phone({"-device", "network:NET-1", "-device", "usb:USB-1"});
  ASSERT_READY(phone);
  Result<Entry> entry = Connect("USB-1");
  ASSERT_TRUE(entry) << entry.error().chain_text();
  Result<Info> info = GetInfo(*entry);
  ASSERT_TRUE(info) << info.error().chain_text();
  EXPECT_EQ(info->name, "Simulated iPhone");
  EXPECT_EQ(info->ios, "17.5");
  EXPECT_EQ(info->model, "iPhone15,2");
  // This value comes from lockdown and not from the entry, so it shows that the chosen phone
  // answered and not the other one.
  EXPECT_EQ(info->udid, "USB-1");
  EXPECT_EQ(info->connection, "USB");

  // A phone on Wi-Fi is reached at its own address, not through the daemon.
  Result<Entry> network = Connect("NET-1");
  ASSERT_TRUE(network) << network.error().chain_text();
  Result<Info> over_network = GetInfo(*network);
  ASSERT_TRUE(over_network) << over_network.error().chain_text();
  EXPECT_EQ(over_network->udid, "NET-1");
  EXPECT_EQ(over_network->connection, "Network");
}

TEST(GetInfoTest, LockedAndUnpairedPhonesGiveTheirWords) {
  struct Case {
    const char* flag;
    const char* sentence;
  };
  const Case cases[] = {
      {"-locked", "Your iPhone is locked. Unlock it, and then try again."},
      {"-not-paired",
       "Your iPhone has not been paired with this Mac yet. Unlock your iPhone, tap Trust when it "
       "asks, and then try again."},
  };
  for (const Case& c : cases) {
    SimPhone phone({c.flag});
    ASSERT_READY(phone);
    // Connect succeeds even here because it only reads the daemon's list; the lock or the missing
    // pairing shows up when GetInfo asks the phone for its values.
    Result<Entry> entry = Connect("");
    ASSERT_TRUE(entry) << entry.error().chain_text();
    Result<Info> info = GetInfo(*entry);
    ASSERT_FALSE(info) << c.flag;
    EXPECT_EQ(server::Friendly(info.error()), c.sentence) << c.flag << ": " << info.error().chain_text();
  }
}

TEST(ListTest, ListsReadableAndUnreadablePhonesInOrder) {
  SimPhone phone({"-device", "usb:USB-1", "-device", "usb:USB-2:locked"});
  ASSERT_READY(phone);
  Result<std::vector<Info>> list = List();
  ASSERT_TRUE(list) << list.error().chain_text();
  // Checked with ASSERT because the two records are indexed next.
  ASSERT_EQ(list->size(), 2u);
  const Info& readable = (*list)[0];
  EXPECT_EQ(readable.name, "Simulated iPhone");
  EXPECT_EQ(readable.udid, "USB-1");
  EXPECT_EQ(readable.ios, "17.5");
  EXPECT_EQ(readable.connection, "USB");
  const Info& locked = (*list)[1];
  EXPECT_EQ(locked.name, "iPhone");
  EXPECT_EQ(locked.udid, "USB-2");
  EXPECT_EQ(locked.ios, "");
  EXPECT_EQ(locked.model, "");
  // Empty and not "unknown": List builds the placeholder itself, with only the name and the UDID
  // filled in.
  EXPECT_EQ(locked.connection, "");
}

}  // namespace
}  // namespace corvane::device
