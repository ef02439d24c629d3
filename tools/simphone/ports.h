// The phone's ports, reached through the daemon's Connect, and the host
// identity its pair records carry.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::simphone {

inline constexpr uint16_t kLockdownPort = 62078;
inline constexpr uint16_t kSpringBoardPort = 49152;
inline constexpr uint16_t kInstallationProxyPort = 49153;

inline constexpr std::string_view kSpringBoardService = "com.apple.springboardservices";
inline constexpr std::string_view kInstallationProxyService = "com.apple.mobile.installation_proxy";

// The host this phone is paired with: the pair record's HostID, which a
// session must present, and the daemon's system BUID.
inline constexpr std::string_view kHostID = "5E1F6A2C-7B3D-4C8E-9F10-2A3B4C5D6E7F";
inline constexpr std::string_view kSystemBUID = "A1B2C3D4-E5F6-4789-8ABC-DEF012345678";

}  // namespace corvane::simphone
