#include "model/copy.h"

#include <optional>
#include <random>

#include "base/random.h"
#include "model/widgets.h"

namespace corvane::model {

namespace {

std::string RandomBytes16() {
  auto bytes = SecureRandomBytes(16);
  if (bytes) return *bytes;
  // The secure source already served the session token, so this is all but
  // unreachable; a clone still needs distinct identifiers rather than none.
  std::random_device device;
  std::string out(16, '\0');
  for (char& c : out) c = static_cast<char>(device());
  return out;
}

void RefreshIDs(Value& v) {
  if (plist::Array* a = v.array()) {
    for (Value& child : *a) RefreshIDs(child);
    return;
  }
  plist::Dict* d = v.dict();
  if (d == nullptr) return;
  if (Value* id = v.Find("uniqueIdentifier")) *id = Value(NewUUID());
  if (Value* id = v.Find("displayIdentifier")) *id = Value(NewUUID());
  // Remember which element was on top by position, since its id changes.
  std::optional<size_t> selected;
  if (v.Has("userSelectedElementIdentifier")) {
    std::string wanted = str(v, "userSelectedElementIdentifier");
    const Value* elements = v.Find("elements");
    if (elements != nullptr && elements->array() != nullptr) {
      const plist::Array& list = *elements->array();
      for (size_t i = 0; i < list.size() && !selected; ++i) {
        if (ElementID(list[i]) == wanted) selected = i;
      }
    }
  }
  for (auto& [key, child] : *d) RefreshIDs(child);
  if (selected) {
    const Value* elements = v.Find("elements");
    if (elements != nullptr && elements->array() != nullptr && *selected < elements->array()->size()) {
      v.Set("userSelectedElementIdentifier", Value(ElementID((*elements->array())[*selected])));
    }
  }
}

}  // namespace

std::string NewUUID() {
  std::string b = RandomBytes16();
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    unsigned char c = static_cast<unsigned char>(b[i]);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

Value CloneWidget(const Value& item) {
  Value copy = DeepCopy(item);
  RefreshIDs(copy);
  copy.set_tag(0);  // a copy is another widget for the editor to follow
  return copy;
}

}  // namespace corvane::model
