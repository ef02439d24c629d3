// The state view: the one document the editor draws everything from.
//
// Tiles carry per-revision identifiers ("t2.5", "w1.0", "x3.7", folder
// members "t2.5.0.3", stack members by element id) that the page sends back
// with the revision they came from. Building the view only reads the
// session's state; the caller holds the session lock.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "server/studio.h"

namespace corvane::server {

struct Tile {
  std::string id;
  std::string kind;  // "app", "folder", "widget" or "other"
  std::string name;
  std::string bundle;
  std::string size;
  int stack = 0;
  bool locked = false;
  int slot = 0;
  std::string selected;
  std::vector<Tile> members;
};

// Names apps by their installed-app name, or one derived from the bundle.
class TileNamer {
 public:
  explicit TileNamer(const std::map<std::string, std::string>& installed) : installed_(installed) {}
  std::string niceName(const model::Value& item) const;
  std::string otherName(const model::Value& item) const;
  std::string widgetName(const model::Value& item) const;
  // The installed name of `bundle` when there is one, else the derived one.
  std::string displayName(const std::string& bundle) const;

 private:
  std::string Installed(const std::string& bundle) const;
  const std::map<std::string, std::string>& installed_;
};

// The tiles of list `index`; nullopt when the entry is not a list.
std::optional<std::vector<Tile>> tilesFor(int index, const model::Value& list, const TileNamer& namer);

nlohmann::json TileJSON(const Tile& tile);

// The whole document for `state`, with `pinned` from the preferences.
nlohmann::json StateJSONLocked(const SessionState& state, const std::vector<std::string>& pinned);

}  // namespace corvane::server
