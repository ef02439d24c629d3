// libFuzzer target: the text property-list reader, then the layout reader
// on the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plist/openstep.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::CheckAccepted(plist::ReadOpenStep(bytes), bytes);
  return 0;
}
