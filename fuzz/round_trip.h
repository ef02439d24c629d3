// The check every fuzz target runs on what a reader accepted: it must
// survive our writer and read back. The first write may replace text XML
// cannot carry (and so reorder keys); from then on writing and reading
// must be a fixed point. Any violation traps, which libFuzzer reports.
#pragma once

#include <string_view>

#include "model/layout_file.h"
#include "plist/reader.h"
#include "plist/xml_writer.h"

namespace corvane::fuzz {

inline void CheckAccepted(const Result<plist::Value>& value, std::string_view bytes) {
  if (value) {
    auto again = plist::Read(plist::WriteXML(*value));
    if (!again) __builtin_trap();
    std::string written = plist::WriteXML(*again);
    auto third = plist::Read(written);
    if (!third || plist::WriteXML(*third) != written) __builtin_trap();
  }
  // The layout reader must give a sentence or a layout, never a crash.
  (void)model::DecodeLayout(bytes);
}

}  // namespace corvane::fuzz
