// Records that describe a phone and its apps, shared by the device layer
// and the session.
#pragma once

#include <functional>
#include <map>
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
  // From the app's store metadata, when the phone has it (apps from the
  // App Store): its primary category and its name in the store. Nothing
  // else of that metadata is ever read.
  std::string store_genre = "";
  std::string store_name = "";
};

// Home Screen grid metrics: metric name to number.
using Metrics = std::map<std::string, double, std::less<>>;

// The metrics of a current large phone, used until the phone reports its
// own and for every key it leaves out.
const Metrics& DefaultMetrics();

}  // namespace corvane::device
