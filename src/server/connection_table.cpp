/*
 * Keeps the number of live connections under a cap by shutting down a waiting one when a new one
 * arrives. An evicted entry stays listed until Remove is called for its slot, but leaves the live
 * count at once. One mutex guards the entries and the count.
 */
#include "server/connection_table.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

namespace corvane::server {

namespace {

// Files kept free for the phone's connections, the data folder and the
// libraries' own.
constexpr size_t kReservedFiles = 256;
constexpr size_t kFewestConnections = 16;

}  // namespace

// Returns false, leaving `slot` unset, when the table is full and every live connection is serving
// a request.
bool ConnectionTable::Admit(int fd, Slot* slot) {
  std::lock_guard lock(mu_);
  if (live_ >= cap_) {
    Slot victim = VictimLocked();
    if (victim == entries_.end()) return false;
    victim->evicted = true;
    --live_;
    // Wakes its worker, which sees the connection closed and removes it.
    ::shutdown(victim->fd, SHUT_RDWR);
  }
  entries_.push_back(Entry{fd, false, false, false, Clock::now()});
  ++live_;
  *slot = std::prev(entries_.end());
  return true;
}

// Needs the lock held. Unauthenticated connections go first, however recent; among equals, the one
// waiting longest goes.
ConnectionTable::Slot ConnectionTable::VictimLocked() {
  Slot best = entries_.end();
  for (Slot it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->serving || it->evicted) continue;
    if (best == entries_.end()) {
      best = it;
      continue;
    }
    bool better = it->authenticated != best->authenticated ? !it->authenticated : it->since < best->since;
    if (better) best = it;
  }
  return best;
}

void ConnectionTable::Waiting(Slot slot) {
  std::lock_guard lock(mu_);
  slot->serving = false;
  slot->since = Clock::now();
}

void ConnectionTable::Serving(Slot slot) {
  std::lock_guard lock(mu_);
  slot->serving = true;
}

void ConnectionTable::Authenticated(Slot slot) {
  std::lock_guard lock(mu_);
  slot->authenticated = true;
}

void ConnectionTable::Remove(Slot slot) {
  std::lock_guard lock(mu_);
  // Eviction has already lowered the count, so lowering it again would admit one connection too
  // many.
  if (!slot->evicted) --live_;
  entries_.erase(slot);
}

size_t ConnectionTable::size() const {
  std::lock_guard lock(mu_);
  return live_;
}

size_t ConnectionCapFromFileLimit(size_t most) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kFewestConnections;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return most;
  size_t files = static_cast<size_t>(limit.rlim_cur);
  // 1024 files leave room for 768 connections; at 512 or fewer, half are used, so the reserve
  // cannot swallow everything. The two rules meet at 256.
  size_t room = files > 2 * kReservedFiles ? files - kReservedFiles : files / 2;
  return std::clamp(room, kFewestConnections, std::max(most, kFewestConnections));
}

}  // namespace corvane::server
