// The bound on what the system holds of a connection's unsent data: a sender to a peer that
// takes nothing more finds the socket full once little is waiting, where without it the
// system takes megabytes, seconds of a slow link, ahead of any later frame.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <vector>

#include "network/socket/winsock_helpers.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network {
namespace {

constexpr std::uint32_t kLimit = 64 << 10;

// Fills the client's side of a pair whose server reads nothing, in 16 KiB sends, until the
// socket is full; returns the bytes the system then holds unsent.
long UnsentWhenFull(bool limited) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  const int client = static_cast<int>(pair.client.Get());
  // A send buffer far larger than the limit, as Linux's own tuning grows it on a long link.
  const int buffer = 8 << 20;
  EXPECT_EQ(setsockopt(client, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer), 0);
  if (limited) {
    EXPECT_TRUE(LimitUnsentBytes(pair.client.Get(), kLimit));
  }
  EXPECT_TRUE(SetNonBlocking(pair.client.Get(), true));
  const std::vector<char> chunk(16 << 10, 'u');
  // Bounded: 64 MiB is more than any buffer here holds.
  for (int i = 0; i < 4096 && send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0; ++i) {
  }
  int unsent = -1;
  EXPECT_EQ(ioctl(client, SIOCOUTQNSD, &unsent), 0);
  return unsent;
}

TEST(LimitUnsentBytes, AFullSocketHoldsLittleUnsentDataAndWithoutTheLimitMuch) {
  const long limited = UnsentWhenFull(true);
  const long unlimited = UnsentWhenFull(false);
  // The system stops taking data once the unsent bytes pass the limit, which the last send
  // may overshoot by one buffer's worth.
  EXPECT_LE(limited, 3 * static_cast<long>(kLimit)) << "without it: " << unlimited;
  EXPECT_GT(unlimited, 8 * static_cast<long>(kLimit)) << "the case the limit is for";
}

}  // namespace
}  // namespace Quillbay::Network
