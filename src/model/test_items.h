// Small item builders shared by the model's tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "plist/value.h"

namespace corvane::model::testing {

using plist::Value;

// A key given twice keeps its last value.
inline Value Dict(std::initializer_list<std::pair<const char*, Value>> entries) {
  plist::Dict d;
  for (const auto& [key, value] : entries) d.insert_or_assign(key, value);
  return Value(std::move(d));
}

inline Value List(std::initializer_list<Value> items) { return Value(plist::Array(items)); }

// Both identifiers get the same text, so code reading either one finds the same app.
inline Value App(const std::string& bundle) {
  return Dict({{"bundleIdentifier", Value(bundle)}, {"displayIdentifier", Value(bundle)}});
}

// Each entry of `pages` is one folder page and must itself be a List of items; the page breaks
// stay exactly as given.
inline Value Folder(const std::string& name, std::initializer_list<Value> pages) {
  return Dict({{"displayName", Value(name)}, {"listType", Value("folder")}, {"iconLists", List(pages)}});
}

}  // namespace corvane::model::testing
