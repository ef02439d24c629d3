// Records that describe a phone and its apps, shared by the device layer
// and the session.
#pragma once

#include <string>

namespace corvane::device {

// One phone as the session shows it.
struct Info {
  std::string name;
  std::string ios;
  std::string udid;
  std::string model;
  std::string connection;
};

// One installed app. "User" apps are the user's own.
struct App {
  std::string bundle;
  std::string name;
  std::string type;
  std::string store_id;
  std::string version;
};

}  // namespace corvane::device
