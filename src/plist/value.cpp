/*
 * Implements the parts of the value types that need more than a line: number and date text,
 * dictionary lookup and update, and equality. Dates are stored from 2001 but the C time functions
 * count from 1970, so both date conversions shift by kEpochOffset, in opposite directions.
 */
#include "plist/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace corvane::plist {

namespace {
// Seconds between 1970-01-01 and 2001-01-01.
constexpr int64_t kEpochOffset = 978307200;
}  // namespace

std::string Integer::ToString() const {
  return is_unsigned ? std::to_string(bits) : std::to_string(as_signed());
}

std::string FormatReal(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  // to_chars writes no terminating NUL, so the end comes from its result.
  return std::string(buf, res.ptr);
}

std::string Date::ToISO8601() const {
  // Floor, not truncation, so that -0.5 becomes -1 and shows as 2000-12-31T23:59:59Z.
  double whole = std::floor(seconds);
  // Clamp to what gmtime and four-digit years can show.
  whole = std::fmax(std::fmin(whole, 253402300799.0 - kEpochOffset),
                    -62135596800.0 - kEpochOffset);
  time_t t = static_cast<time_t>(static_cast<int64_t>(whole) + kEpochOffset);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

bool Date::FromISO8601(std::string_view text, Date* out) {
  int y, mo, d, h, mi, s;
  char z = 0;
  // sscanf needs a terminated string, which a view does not promise.
  std::string copy(text);
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h,
                  &mi, &s, &z) != 7 ||
      z != 'Z' || copy.size() != 20)
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 ||
      y < 1 || h < 0 || mi < 0 || s < 0)
    return false;
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // The result is written only here, so a refused text leaves it untouched.
  out->seconds = static_cast<double>(static_cast<int64_t>(timegm(&tm)) - kEpochOffset);
  return true;
}

const Value* Value::Find(std::string_view key) const {
  const Dict* d = dict();
  if (d == nullptr) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

Value* Value::Find(std::string_view key) {
  return const_cast<Value*>(std::as_const(*this).Find(key));
}

void Value::Set(std::string_view key, Value v) {
  Dict* d = dict();
  if (d == nullptr) return;
  auto it = d->find(key);
  if (it != d->end()) {
    // The new value's tag replaces the old one along with the content.
    it->second = std::move(v);
  } else {
    d->emplace(std::string(key), std::move(v));
  }
}

// Children are compared through this same operator, so tags are ignored at every depth.
bool Value::operator==(const Value& other) const { return v_ == other.v_; }

}  // namespace corvane::plist
