// Error values and Result<T>.
//
// An Error carries two things kept apart: a sentence meant for the user
// (or, for low-level failures, a technical text) and an optional cause, the
// error behind it. Callers that must tell failures apart look at `kind`.
// Errors never travel as exceptions; fallible functions return Result<T>,
// a [[nodiscard]] std::expected<T, Error>, and chain with TRY.
//
// Errors are immutable once built and safe to copy across threads.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <version>
#if defined(__cpp_lib_expected)
#include <expected>
#else
#include <optional>
#include <variant>
#endif

namespace corvane {

enum class ErrorKind {
  kBare,       // a technical text, or a sentence built by plain code
  kDevice,     // the device layer's plain error: the message is for the user
  kStore,      // the data folder's plain error: the message is for the user
  kServer,     // the server's own-sentence error
  kBusy,       // the session is writing to or reading the phone: the message is for the user
  kNoDevice,   // the "no device found" sentinel of device discovery
  // What the device library's failure codes mean, set where a code is
  // turned into an Error, so the wording for the user never depends on
  // words that a path or an app's name may also hold.
  kNotPaired,    // no pairing, or pairing refused
  kLocked,       // the phone is locked with a passcode
  kNoDaemon,     // the usbmux daemon cannot be reached or refused to connect
  kInterrupted,  // a connection timed out, ended or broke
};

class Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::kBare)
      : text_(std::move(text)), kind_(kind) {}
  Error(std::string text, ErrorKind kind, Error cause)
      : text_(std::move(text)),
        kind_(kind),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  // A plain error of the given kind: `message` is for the user, `cause`
  // keeps the technical detail behind it.
  static Error Plain(ErrorKind kind, std::string message, Error cause) {
    return Error(std::move(message), kind, std::move(cause));
  }
  static Error Plain(ErrorKind kind, std::string message) {
    return Error(std::move(message), kind);
  }
  // The sentinel returned when no phone is attached.
  static Error NoDevice() { return Error("no device found", ErrorKind::kNoDevice); }

  // The error's own text, without its causes.
  const std::string& text() const { return text_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }
  bool is_plain() const {
    return kind_ == ErrorKind::kDevice || kind_ == ErrorKind::kStore;
  }
  // The text followed by every cause's text, joined by " | ".
  std::string chain_text() const;

 private:
  std::string text_;
  ErrorKind kind_;
  std::shared_ptr<const Error> cause_;
};

#if defined(__cpp_lib_expected)
template <class T>
using Expected = std::expected<T, Error>;
using std::unexpect;
#else
// clang 14 (used only for the fuzz build) cannot compile libstdc++'s
// <expected>; this holds the small part of its interface that Result uses.
struct unexpect_t {};
inline constexpr unexpect_t unexpect{};
template <class T>
class Expected {
 public:
  template <class U = T>
  Expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  Expected(unexpect_t, Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }
 private:
  std::variant<T, Error> v_;
};
template <>
class Expected<void> {
 public:
  Expected() = default;
  Expected(unexpect_t, Error e) : e_(std::move(e)) {}
  bool has_value() const { return !e_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const Error& error() const& { return *e_; }
  Error&& error() && { return std::move(*e_); }
 private:
  std::optional<Error> e_;
};
#endif

template <class T>
class [[nodiscard]] Result : public Expected<T> {
 public:
  using Expected<T>::Expected;
  Result(Error e) : Expected<T>(unexpect, std::move(e)) {}
};

template <>
class [[nodiscard]] Result<void> : public Expected<void> {
 public:
  using Expected<void>::Expected;
  Result() = default;
  Result(Error e) : Expected<void>(unexpect, std::move(e)) {}
};

namespace detail {
template <class T>
T take_value(Result<T>&& r) { return std::move(*r); }
inline void take_value(Result<void>&&) {}
}  // namespace detail

}  // namespace corvane

// Evaluates a Result; on failure returns its Error from the enclosing
// function, otherwise yields the value (nothing for Result<void>).
#define TRY(expr)                                              \
  ({                                                           \
    auto _try_result = (expr);                                 \
    if (!_try_result) return std::move(_try_result).error();   \
    ::corvane::detail::take_value(std::move(_try_result));     \
  })
