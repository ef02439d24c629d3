// The open connections of the local server, so that a flood of them from
// other local processes cannot crowd out the editor's own.
//
// Every local client is 127.0.0.1, so no cap per peer could tell the
// user's browser from a flood. What tells them apart is the token: a
// connection that carried a request with it is kept, and one that never
// did, or that waits for a request head, is the first to go. When a new
// connection would pass the cap, the table closes the longest-waiting one
// that is between requests, unauthenticated ones first; a connection that
// is serving a request is never closed. Each connection holds its own
// worker, so no request waits behind connections that send no head.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

namespace corvane::server {

class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;
  struct Entry;
  using Slot = std::list<Entry>::iterator;

  explicit ConnectionTable(size_t cap) : cap_(cap == 0 ? 1 : cap) {}

  // Registers the connection on `fd`, closing the longest-waiting
  // connection between requests (unauthenticated first) when the table is
  // full. False when it is full of connections serving requests; then
  // `fd` is not registered and the caller closes it.
  bool Admit(int fd, Slot* slot);
  // The connection waits for its next request head.
  void Waiting(Slot slot);
  // The connection serves a request; `authenticated` once one carried
  // the token.
  void Serving(Slot slot);
  void Authenticated(Slot slot);
  // Unregisters the connection; call before its socket is closed, so the
  // table never shuts down a descriptor that has been reused.
  void Remove(Slot slot);

  size_t size() const;
  size_t cap() const { return cap_; }

  struct Entry {
    int fd = -1;
    bool serving = false;
    bool authenticated = false;
    bool evicted = false;
    Clock::time_point since;  // of the current wait
  };

 private:
  // Requires mu_ held. The connection to close, or end() when none may be.
  Slot VictimLocked();

  const size_t cap_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::list<Entry> entries_;
  size_t live_ = 0;  // entries not evicted
};

// Raises the soft limit of open files to the hard limit (a desktop's
// default of 1,024 would not hold a thousand connections) and returns the
// connection cap that leaves room below it for the browser, the phone and
// files: at most `most`, and at least a few.
size_t ConnectionCapFromFileLimit(size_t most);

}  // namespace corvane::server
