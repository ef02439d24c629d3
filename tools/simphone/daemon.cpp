/*
 * Plays the usbmux daemon on one connection: each message read is answered according to its
 * MessageType, and the Next value handed back decides whether another is read. Listen and a
 * Connect that goes through take over the connection and end that loop when they return. Device
 * numbers are list positions plus one in ListDevices, Listen and Connect alike, so the list must
 * keep its order while clients are connected. The connections share PhoneState, which also holds
 * the claim on the SpringBoard port.
 */
#include "simphone/daemon.h"

#include <arpa/inet.h>

#include "simphone/lockdown.h"
#include "simphone/ports.h"
#include "simphone/services.h"
#include "simphone/wire.h"

namespace corvane::simphone {

namespace {

// Result numbers of the daemon's replies.
constexpr int kOK = 0;
constexpr int kBadCommand = 1;
// Sent for a DeviceID outside the list and also for a pair record that is not given out.
constexpr int kBadDevice = 2;
// Sent for a port the phone does not answer on, and for SpringBoard when its claim cannot be
// taken.
constexpr int kConnectionRefused = 3;

// A USB phone's product id, as a recent iPhone reports it.
constexpr int kProductID = 0x12a8;

Plist ResultMessage(int number) { return Dict("MessageType", Str("Result"), "Number", Int(number)); }

const char* ConnectionType(Link link) {
  switch (link) {
    case Link::kUsb: return "USB";
    case Link::kNetwork: return "Network";
    default: return "";
  }
}

// A network entry's address as the daemon reports it: a BSD sockaddr_in,
// length byte first, in network byte order.
Plist NetworkAddress(uint32_t address) {
  // Starts as 16 zero bytes, so the eight after the address stay zero, as sockaddr_in's padding.
  std::string bytes(16, '\0');
  bytes[0] = 16;
  bytes[1] = 2;  // AF_INET in the BSD numbering
  bytes[2] = static_cast<char>(kLockdownPort >> 8);
  bytes[3] = static_cast<char>(kLockdownPort & 0xff);
  // The highest byte goes first whatever the host's byte order: 0xC0A80105 is written as 192, 168,
  // 1, 5.
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((address >> (24 - 8 * i)) & 0xff);
  return Data(bytes);
}

Plist Properties(const DeviceEntry& device, int id) {
  Plist p = Dict("ConnectionType", Str(ConnectionType(device.link)), "DeviceID", Int(id), "SerialNumber",
                 Str(device.udid));
  if (device.link == Link::kNetwork) {
    SetAll(p.get(), "NetworkAddress", NetworkAddress(device.network_address), "InterfaceIndex", Int(4),
           "EscapedFullServiceName", Str(device.udid + "._apple-mobdev2._tcp.local."));
  } else {
    // Adding the id gives every USB entry its own LocationID: device 2 gets 0x01100002.
    SetAll(p.get(), "ConnectionSpeed", Int(480000000), "LocationID", Int(0x01100000 + id), "ProductID",
           Int(kProductID), "USBSerialNumber", Str(device.udid));
  }
  return p;
}

Plist Attached(const DeviceEntry& device, int id) {
  return Dict("DeviceID", Int(id), "MessageType", Str("Attached"), "Properties", Properties(device, id));
}

std::string WithoutDashes(std::string udid) {
  std::erase(udid, '-');
  return udid;
}

// The client asks with the UDID as it holds it: the library puts a dash
// into a 24-character serial that came without one.
const DeviceEntry* FindByUDID(const std::vector<DeviceEntry>& devices, const std::string& udid) {
  for (const DeviceEntry& d : devices) {
    // Both sides lose their dashes, so either spelling matches the other. The first match in list
    // order wins.
    if (WithoutDashes(d.udid) == WithoutDashes(udid)) return &d;
  }
  return nullptr;
}

Plist PairRecord(const PhoneState& state, const std::vector<DeviceEntry>& devices, plist_t request) {
  if (state.options().not_paired || FindByUDID(devices, TextAt(request, "PairRecordID")) == nullptr)
    return ResultMessage(kBadDevice);
  // The record is a property list of its own, encoded as XML and carried as data inside the reply.
  Plist record = Dict("HostID", Str(kHostID), "SystemBUID", Str(kSystemBUID));
  return Dict("PairRecordData", Data(Encode(record.get(), Form::kXML)));
}

// Keeps a Listen connection open, as the daemon does, until the client
// goes away or a stop is requested.
void HoldListen(int fd) {
  // Whatever the client sends here is read and dropped; only a failed read ends the wait.
  while (ReadExact(fd, 1)) {
  }
}

// The port number of a Connect request, which arrives in network order.
int ConnectPort(plist_t request) {
  // On a little-endian host port 0x1234 arrives as the integer 0x3412, and ntohs turns it back.
  // Without a number the result is -1, which is no valid port, so Connect refuses it.
  std::optional<int64_t> port = Integer(Get(request, "PortNumber"));
  if (!port) return -1;
  return ntohs(static_cast<uint16_t>(*port & 0xffff));
}

// Whether the connection goes on taking daemon requests after one.
enum class Next { kMore, kDone };

Next Send(int fd, uint32_t tag, const Plist& reply) {
  // A failed write ends the connection, since no further reply could reach the client.
  return WriteMuxMessage(fd, tag, reply.get()) ? Next::kMore : Next::kDone;
}

Next Listen(int fd, uint32_t tag, const std::vector<DeviceEntry>& devices) {
  // The result carries the request's tag and must come before the devices, whose messages carry
  // tag 0 because they are events, not replies.
  if (!WriteMuxMessage(fd, tag, ResultMessage(kOK).get())) return Next::kDone;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (!WriteMuxMessage(fd, 0, Attached(devices[i], static_cast<int>(i + 1)).get())) return Next::kDone;
  }
  HoldListen(fd);
  return Next::kDone;
}

Next Connect(int fd, uint32_t tag, plist_t request, PhoneState& state, const std::vector<DeviceEntry>& devices) {
  std::optional<int64_t> id = Integer(Get(request, "DeviceID"));
  // A missing id becomes -1 and id 0 does too, so one range check refuses both. With two devices,
  // id 3 gives index 2 and is refused as well.
  int64_t index = id ? *id - 1 : -1;
  if (index < 0 || index >= static_cast<int64_t>(devices.size())) return Send(fd, tag, ResultMessage(kBadDevice));
  int port = ConnectPort(request);
  if (!IsPhonePort(port)) return Send(fd, tag, ResultMessage(kConnectionRefused));
  bool springboard = port == kSpringBoardPort;
  // The claim is taken after all other checks, so no refusal can leave it held.
  if (springboard && !state.TakeSpringBoard()) return Send(fd, tag, ResultMessage(kConnectionRefused));
  // The client must see the OK before any byte of the port's own protocol. If that write fails
  // nothing is served, but the claim is still released below.
  if (WriteMuxMessage(fd, tag, ResultMessage(kOK).get())) ServePort(fd, port, state, devices[static_cast<size_t>(index)]);
  if (springboard) state.ReleaseSpringBoard();
  // The socket has belonged to the phone's port, so what follows on it can't be read as daemon
  // messages.
  return Next::kDone;
}

Next Answer(int fd, const MuxMessage& message, PhoneState& state, const std::vector<DeviceEntry>& devices) {
  plist_t request = message.body.get();
  std::string type = TextAt(request, "MessageType");
  uint32_t tag = message.tag;
  if (type == "ListDevices") {
    Plist list = NewArray();
    for (size_t i = 0; i < devices.size(); ++i) Append(list.get(), Attached(devices[i], static_cast<int>(i + 1)));
    return Send(fd, tag, Dict("DeviceList", std::move(list)));
  }
  if (type == "Listen") return Listen(fd, tag, devices);
  if (type == "ReadPairRecord") return Send(fd, tag, PairRecord(state, devices, request));
  if (type == "ReadBUID") return Send(fd, tag, Dict("BUID", Str(kSystemBUID)));
  // Acknowledged without storing anything: PairRecord builds its answer from constants, so a later
  // read is not changed by a save or a delete.
  if (type == "SavePairRecord" || type == "DeletePairRecord") return Send(fd, tag, ResultMessage(kOK));
  if (type == "Connect") return Connect(fd, tag, request, state, devices);
  return Send(fd, tag, ResultMessage(kBadCommand));
}

}  // namespace

bool IsPhonePort(int port) {
  // A port added here also needs a branch in ServePort; otherwise Connect would answer OK and then
  // serve nothing.
  return port == kLockdownPort || port == kSpringBoardPort || port == kInstallationProxyPort;
}

void ServePort(int fd, int port, PhoneState& state, const DeviceEntry& device) {
  if (port == kLockdownPort) ServeLockdown(fd, state, device);
  if (port == kSpringBoardPort) ServeSpringBoard(fd, state);
  if (port == kInstallationProxyPort) ServeInstallationProxy(fd, state);
}

void ServeDaemon(int fd, PhoneState& state, const std::vector<DeviceEntry>& devices) {
  while (true) {
    auto message = ReadMuxMessage(fd);
    // A failed read or a body that is not a dictionary ends the connection without a reply.
    if (!message || !IsDict(message->body.get())) return;
    if (Answer(fd, *message, state, devices) == Next::kDone) return;
  }
}

}  // namespace corvane::simphone
