// The file channel up to its TLS handshake, on both builds: addresses, deadlines, cancellation,
// refused connects, and whom Accept lets in. The TLS part runs on the host build
// (file_transfer_channel_posix_test.cpp) and across builds (file_channel_interop_posix_test.cpp).
#include "components/files/channel/file_transfer_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "network/socket/winsock_helpers.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Sha256Digest kNoKey{};

TEST(FileTransferChannelTest, ConnectRefusesBadPeerTextBeforeAnySocket) {
  const std::atomic<bool> cancel{false};
  FileTransferChannel channel;
  ExpectError(channel.Connect("fe80::1%", 5000, cancel, kNoKey), 5, "invalid IPv6 scope");
  ExpectError(channel.Connect("192.168.1.2", 5000, cancel, kNoKey), 11, "invalid IPv6 peer");
}

TEST(FileTransferChannelTest, ConnectToAClosedPortIsRefused) {
  const std::atomic<bool> cancel{false};
  FileTransferChannel channel;
  ExpectError(channel.Connect("::1", Network::Testing::UnusedPort(), cancel, kNoKey), 14,
              "file connect refused error=10061");
}

TEST(FileTransferChannelTest, SendAndReceiveNeedAnEstablishedChannel) {
  std::atomic<bool> cancel{false};
  FileTransferChannel channel;
  FileTransferPacket hold;
  hold.type = FileTransferType::kHold;
  hold.offerId[0] = 1;
  hold.transferId[0] = 2;
  const Clock::time_point later = Clock::now() + std::chrono::seconds(30);
  ExpectError(channel.Send(hold, cancel), 14, "file TLS channel unavailable");
  ExpectError(channel.Receive(cancel, later), 14, "file TLS channel unavailable");

  FileTransferPacket unencodable = hold;
  unencodable.transferId = {};
  ExpectError(channel.Send(unencodable, cancel), 11, "invalid outbound file packet");
  ExpectError(channel.Receive(cancel, Clock::now()), 10, "file channel timed out");
  cancel = true;
  ExpectError(channel.Send(hold, cancel), 12, "transfer cancelled");
  ExpectError(channel.Receive(cancel, later), 12, "transfer cancelled");
}

TEST(FileTransferChannelTest, AcceptStopsAtCancelAndDeadline) {
  FileTransferChannel listener;
  ASSERT_TRUE(Succeeded(listener.Listen()));
  std::atomic<bool> cancel{false};
  ExpectError(listener.Accept("::1", cancel, Clock::now() + std::chrono::milliseconds(120), kNoKey),
              10, "file channel timed out");
  ExpectError(listener.Accept("::1%", cancel, Clock::now(), kNoKey), 5, "invalid IPv6 scope");
  cancel = true;
  ExpectError(listener.Accept("::1", cancel, Clock::now() + std::chrono::seconds(30), kNoKey), 12,
              "transfer cancelled");
}

TEST(FileTransferChannelTest, CancelReachesABlockedAccept) {
  FileTransferChannel listener;
  ASSERT_TRUE(Succeeded(listener.Listen()));
  std::atomic<bool> cancel{false};
  std::optional<Result<FileTransferChannel>> accepted;
  std::thread acceptor([&] {
    accepted.emplace(
        listener.Accept("::1", cancel, Clock::now() + std::chrono::seconds(60), kNoKey));
  });
  cancel = true;
  acceptor.join();
  ExpectError(*accepted, 12, "transfer cancelled");
}

// A connection from the right address but another scope is closed unheard, and Accept goes on
// waiting for its peer until the deadline.
TEST(FileTransferChannelTest, AcceptClosesAConnectionFromAnotherScope) {
  FileTransferChannel listener;
  const Result<std::uint16_t> port = listener.Listen();
  ASSERT_TRUE(Succeeded(port));
  const std::atomic<bool> cancel{false};
  Network::Testing::ScopedSocket stranger = Network::Testing::Connect(*port.value);
  ASSERT_TRUE(stranger.Valid());
  std::optional<Result<FileTransferChannel>> accepted;
  std::thread acceptor([&] {
    accepted.emplace(
        listener.Accept("::1%7", cancel, Clock::now() + std::chrono::milliseconds(1500), kNoKey));
  });
  EXPECT_TRUE(Network::Testing::PeerCloses(stranger.Get())) << "the stranger was let in";
  acceptor.join();
  ExpectError(*accepted, 10, "file channel timed out");
}

TEST(FileTransferChannelTest, ListenersGetPortsOfTheirOwn) {
  FileTransferChannel first;
  FileTransferChannel second;
  const Result<std::uint16_t> a = first.Listen();
  const Result<std::uint16_t> b = second.Listen();
  ASSERT_TRUE(Succeeded(a));
  ASSERT_TRUE(Succeeded(b));
  EXPECT_NE(*a.value, 0);
  EXPECT_NE(*a.value, *b.value);

  // A moved channel keeps listening; the one it replaced is closed.
  first = std::move(second);
  Network::Testing::ScopedSocket toClosed = Network::Testing::Connect(*a.value);
  EXPECT_FALSE(toClosed.Valid()) << "the replaced listener still accepts";
  Network::Testing::ScopedSocket toMoved = Network::Testing::Connect(*b.value);
  EXPECT_TRUE(toMoved.Valid());
}

}  // namespace
}  // namespace Quillbay::Components::Files
