/*
 * Turns a value tree into a fingerprint by feeding a stream of 64-bit words into two running
 * lanes. Walk goes through the tree depth first and hands type tags, counts and contents to Mix,
 * directly or by way of Bytes, and Done reads out the lanes. Order counts throughout, so swapping
 * two different items feeds a different stream.
 */
#include "server/list_identity.h"

#include <bit>
#include <cstring>

namespace corvane::server {

namespace {

// A fast 128-bit fingerprint: two multiply-mix lanes fed the value's
// structure and bytes. Not a defence against crafted collisions, which
// the layouts of one's own phone have no reason to hold.
class Fingerprint {
 public:
  // Both multipliers are odd and the xor-shifts can be undone, so for a given word two different
  // states never merge. The shift brings high bits down, which multiplying alone cannot do.
  void Mix(uint64_t word) {
    a_ = (a_ ^ word) * 0x9E3779B97F4A7C15ull;
    a_ ^= a_ >> 31;
    b_ = (b_ + word) * 0xC2B2AE3D27D4EB4Full;
    b_ ^= b_ >> 29;
  }
  void Bytes(std::string_view bytes) {
    // The length goes first because the tail is padded with zeros: "a" and "a" plus a zero byte
    // have the same tail word and differ only here.
    Mix(bytes.size());
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      Mix(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    Mix(tail);
  }
  void Walk(const model::Value& v) {
    // The tag keeps an integer 1 apart from true; the counts below keep [[x], y] apart from [[x,
    // y]].
    Mix(static_cast<uint64_t>(v.type()) + 0x100);
    switch (v.type()) {
      case plist::Type::kDict:
        Mix(v.dict()->size());
        for (const auto& [key, child] : *v.dict()) {
          Bytes(key);
          Walk(child);
        }
        return;
      case plist::Type::kArray:
        Mix(v.array()->size());
        for (const model::Value& child : *v.array()) Walk(child);
        return;
      case plist::Type::kString: Bytes(*v.string()); return;
      case plist::Type::kInteger:
        Mix(v.integer()->bits);
        // -1 and the largest unsigned value share the same 64 bits, so the sign flag has to be
        // mixed in as well.
        Mix(v.integer()->is_unsigned);
        return;
      case plist::Type::kReal: Mix(std::bit_cast<uint64_t>(*v.real())); return;
      case plist::Type::kBool: Mix(*v.boolean()); return;
      case plist::Type::kData: Bytes(v.data()->bytes); return;
      case plist::Type::kDate: Mix(std::bit_cast<uint64_t>(v.date()->seconds)); return;
    }
  }
  ListIdentity Done() const { return {a_, b_}; }

 private:
  uint64_t a_ = 0x243F6A8885A308D3ull, b_ = 0x13198A2E03707344ull;
};

}  // namespace

ListIdentity IdentityOf(const model::Value& value) {
  Fingerprint f;
  f.Walk(value);
  return f.Done();
}

ListIdentity IdentityOf(const std::vector<ListIdentity>& parts) {
  Fingerprint f;
  f.Mix(parts.size());
  for (const ListIdentity& id : parts) {
    f.Mix(id.a);
    f.Mix(id.b);
  }
  return f.Done();
}

}  // namespace corvane::server
