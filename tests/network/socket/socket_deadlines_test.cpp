#include "network/socket/socket_deadlines.h"

#include <gtest/gtest.h>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network {
namespace {

using Clock = SocketDeadlines::Clock;
using Testing::ConnectedPair;
using Testing::SocketPair;

constexpr auto kNever = std::chrono::hours(1);
constexpr std::uint32_t kHangGuardMs = 10'000;

// A blocking read of one byte; what recv returned.
int ReadOne(SocketHandle socket) {
  SetReceiveTimeoutMs(socket, kHangGuardMs);
  char byte = 0;
  return static_cast<int>(recv(socket, &byte, 1, 0));
}

// A blocking read that ends, and not by the hang guard's time-out.
bool ReadIsCutShort(SocketHandle socket) {
  const int result = ReadOne(socket);
  return result == 0 || (result < 0 && LastSocketError() != WSAETIMEDOUT);
}

TEST(SocketDeadlinesTest, APassedDeadlineEndsABlockedRead) {
  SocketDeadlines deadlines;
  deadlines.Start();
  SocketPair pair = ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  ASSERT_TRUE(deadlines.Watch(pair.server.Get(), Clock::now() + std::chrono::milliseconds(50)));
  // Nothing is sent: only the shutdown at the deadline can end this read before the guard.
  EXPECT_TRUE(ReadIsCutShort(pair.server.Get()));
  EXPECT_TRUE(deadlines.Unwatch(pair.server.Get())) << "it says it was cut short";
  EXPECT_TRUE(Testing::PeerCloses(pair.client.Get())) << "the peer sees the end";
}

TEST(SocketDeadlinesTest, StopEndsEveryWatchedSocketAndNothingElse) {
  SocketDeadlines deadlines;
  deadlines.Start();
  SocketPair watched = ConnectedPair();
  SocketPair released = ConnectedPair();
  ASSERT_TRUE(watched.server.Valid());
  ASSERT_TRUE(released.server.Valid());
  ASSERT_TRUE(deadlines.Watch(watched.server.Get(), Clock::now() + kNever));
  ASSERT_TRUE(deadlines.Watch(released.server.Get(), Clock::now() + kNever));
  EXPECT_FALSE(deadlines.Unwatch(released.server.Get())) << "let go in time";

  deadlines.Stop();
  EXPECT_TRUE(ReadIsCutShort(watched.server.Get()));
  EXPECT_TRUE(Testing::PeerCloses(watched.client.Get()));
  EXPECT_TRUE(deadlines.Unwatch(watched.server.Get()));
  EXPECT_FALSE(deadlines.Watch(released.server.Get(), Clock::now() + kNever))
      << "nothing new is begun once stopped";

  const char byte = 'x';
  ASSERT_EQ(send(released.client.Get(), &byte, 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(ReadOne(released.server.Get()), 1) << "a socket let go of is never touched";
}

}  // namespace
}  // namespace Quillbay::Network
