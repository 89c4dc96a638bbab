// What SIO_TCP_INFO tells a blocked send on this system: a count that grows while the peer
// takes data, or no count (then the send watch falls back to the bytes `send` accepted) with
// the call's error left for the caller. Under Wine the test prints which it is.
#include <winsock2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "network/socket/send_progress.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Quillbay::Testing::WaitUntil;

TEST(DeliveryProgressWin, GrowsWhileThePeerTakesDataOrLeavesTheCallsError) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  WSASetLastError(0);
  const std::optional<std::uint64_t> start = DeliveryProgress(pair.client.Get());
  if (!start) {
    const int error = WSAGetLastError();
    std::printf("  SIO_TCP_INFO gave no count: WSAIoctl failed with %d\n", error);
    EXPECT_NE(error, 0) << "the failed call's error is left for the caller";
    return;
  }
  std::printf("  SIO_TCP_INFO gave a count: %llu\n", static_cast<unsigned long long>(*start));
  const std::vector<char> data(64 * 1024, 'd');
  ASSERT_EQ(send(pair.client.Get(), data.data(), static_cast<int>(data.size()), 0),
            static_cast<int>(data.size()));
  EXPECT_TRUE(WaitUntil([&] { return DeliveryProgress(pair.client.Get()) > start; }))
      << "the peer's system took the bytes";
}

}  // namespace
}  // namespace Quillbay::Network
