// The count by which a blocked send tells a slow peer from a stalled one: it grows while the
// peer takes data and stands still while the peer takes none.
#include <gtest/gtest.h>

#include <vector>

#include "network/socket/send_progress.h"
#include "network/socket/socket_compat.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Quillbay::Testing::WaitUntil;

TEST(DeliveryProgress, GrowsWhileThePeerTakesDataAndStandsStillOtherwise) {
  Testing::SocketPair pair = Testing::ConnectedPair();
  const std::optional<std::uint64_t> start = DeliveryProgress(pair.client.Get());
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(DeliveryProgress(pair.client.Get()), start) << "nothing sent, nothing taken";

  const std::vector<char> data(64 * 1024, 'd');
  ASSERT_EQ(send(pair.client.Get(), data.data(), static_cast<int>(data.size()), MSG_NOSIGNAL),
            static_cast<int>(data.size()));
  EXPECT_TRUE(WaitUntil([&] { return DeliveryProgress(pair.client.Get()) > start; }))
      << "the peer's system took the bytes";
  EXPECT_EQ(DeliveryProgress(kInvalidSocketHandle), std::nullopt) << "no socket, no count";
}

}  // namespace
}  // namespace Quillbay::Network
