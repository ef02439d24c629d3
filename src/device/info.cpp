/*
 * Keeps the fallback Home Screen grid numbers in one constant map, built on the first call and
 * handed to callers by reference for the program's life.
 */
#include "device/info.h"

namespace corvane::device {

const Metrics& DefaultMetrics() {
  static const Metrics kDefaults = {
      {"homeScreenIconColumns", 4},       {"homeScreenIconRows", 6},
      {"homeScreenIconWidth", 68},        {"homeScreenIconHeight", 68},
      {"homeScreenWidth", 440},           {"homeScreenHeight", 956},
      {"homeScreenIconDockMaxCount", 4},  {"homeScreenIconFolderRows", 3},
      {"homeScreenIconFolderColumns", 3}, {"homeScreenIconMaxPages", 15},
  };
  return kDefaults;
}

}  // namespace corvane::device
