#include "server/connection_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace corvane::server {
namespace {

// One end of a socket pair stands for an accepted connection; the other
// end tells whether the table shut it down.
struct Pair {
  int fds[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~Pair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int server() const { return fds[0]; }
  bool Closed() const {
    char byte;
    return ::recv(fds[1], &byte, 1, MSG_DONTWAIT) == 0;
  }
};

TEST(ConnectionTableTest, AFullTableClosesTheLongestWaitingUnauthenticatedConnectionFirst) {
  ConnectionTable table(3);
  Pair a, b, c, d, e, f, g;
  ConnectionTable::Slot sa, sb, sc, sd, se, sf, sg;
  ASSERT_TRUE(table.Admit(a.server(), &sa));  // waits, never carried the token
  ASSERT_TRUE(table.Admit(b.server(), &sb));  // carried the token, waits
  table.Serving(sb);
  table.Authenticated(sb);
  table.Waiting(sb);
  ASSERT_TRUE(table.Admit(c.server(), &sc));  // serving a request
  table.Serving(sc);
  EXPECT_EQ(table.size(), 3u);

  ASSERT_TRUE(table.Admit(d.server(), &sd));
  EXPECT_TRUE(a.Closed()) << "the unauthenticated one goes first, though it is not the oldest";
  EXPECT_FALSE(b.Closed());
  EXPECT_FALSE(c.Closed());
  EXPECT_EQ(table.size(), 3u);

  // a's worker has not removed it yet; it is not chosen twice. Of b and d,
  // the one without the token goes, though it waited less.
  ASSERT_TRUE(table.Admit(e.server(), &se));
  EXPECT_TRUE(d.Closed());
  EXPECT_FALSE(b.Closed());
  table.Remove(sa);
  table.Remove(sd);
  table.Serving(se);

  // Only connections between requests are closed, and then one with the
  // token when no other is left.
  ASSERT_TRUE(table.Admit(f.server(), &sf));
  EXPECT_TRUE(b.Closed());
  table.Remove(sb);
  table.Serving(sf);
  EXPECT_FALSE(table.Admit(g.server(), &sg)) << "every connection serves a request";
  EXPECT_FALSE(c.Closed());
  EXPECT_FALSE(e.Closed());
  EXPECT_EQ(table.size(), 3u);
}

TEST(ConnectionTableTest, TheCapLeavesRoomBelowTheRaisedFileLimit) {
  size_t cap = ConnectionCapFromFileLimit(4096);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max) << "the soft limit is raised to the hard one";
  EXPECT_LE(cap, 4096u);
  if (limit.rlim_cur != RLIM_INFINITY) {
    EXPECT_LT(cap, limit.rlim_cur);
  }
  EXPECT_GE(cap, 16u);
}

}  // namespace
}  // namespace corvane::server
