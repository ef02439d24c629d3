// libFuzzer target: the xml property-list reader, then the layout decoding
// and the writer on whatever it accepts. Any crash, hang or sanitizer report
// is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/layout_file.h"
#include "plist/reader.h"
#include "plist/xml_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = plist::ReadXML(bytes);
  if (!value) return 0;
  // Whatever was accepted must survive our writer and read back. The first
  // write may replace text XML cannot carry (and so reorder keys); from
  // then on writing and reading must be a fixed point.
  auto again = plist::Read(plist::WriteXML(*value));
  if (!again) __builtin_trap();
  std::string written = plist::WriteXML(*again);
  auto third = plist::Read(written);
  if (!third || plist::WriteXML(*third) != written) __builtin_trap();
  (void)model::DecodeLayout(bytes);
  return 0;
}
