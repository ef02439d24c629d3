// Test helper: libplist's own reading of an XML document, handed back in
// binary form, so our readers can be compared with it.
#pragma once

#include <plist/plist.h>

#include <cstdlib>
#include <string>

namespace corvane::plist::testing {

// Empty when libplist cannot read the document.
inline std::string LibplistBinaryFromXML(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  if (root == nullptr) return "";
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(root, &bin, &len);
  std::string out(bin, len);
  std::free(bin);
  plist_free(root);
  return out;
}

}  // namespace corvane::plist::testing
