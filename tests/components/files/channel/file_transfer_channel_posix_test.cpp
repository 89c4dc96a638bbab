// The file channel with its TLS session, both ends in this process (host build): identity
// checks in both roles, every packet type both ways, frames refused before their payload is
// read, stalls, cancellation, and a peer at another address.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <span>
#include <thread>

#include "components/files/channel/file_transfer_channel.h"
#include "network/framing/frame_header.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/components/files/support/channel_rig.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/file_transfer_packet_samples.h"
#include "tests/network/support/tls_test_identity.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;
using Testing::kChannelHangGuard;

Clock::time_point Guard() { return Clock::now() + kChannelHangGuard; }

class FileChannelTlsTest : public ::testing::Test {
 protected:
  void SetUp() override { Network::Testing::UseTestTlsIdentity(); }

  // Accepts on a thread while `connect` runs; the accepted channel or its error.
  Result<FileTransferChannel> AcceptWhile(
      const std::function<void(std::uint16_t)>& connect, const Sha256Digest& expected,
      std::chrono::milliseconds limit = kFileChannelOperationLimit) {
    FileTransferChannel listener(limit);
    const Result<std::uint16_t> port = listener.Listen();
    if (port.error) return std::move(*port.error);
    std::optional<Result<FileTransferChannel>> accepted;
    std::thread acceptor(
        [&] { accepted.emplace(listener.Accept("::1", cancel, Guard(), expected)); });
    connect(*port.value);
    acceptor.join();
    return std::move(*accepted);
  }

  // Accepts a raw TLS peer of this process's identity, which has shaken hands and sends
  // whatever the test writes.
  Result<FileTransferChannel> AcceptRawPeer(
      std::unique_ptr<Testing::RawTlsPeer>& peer,
      std::chrono::milliseconds limit = kFileChannelOperationLimit) {
    return AcceptWhile(
        [&](std::uint16_t port) {
          peer = std::make_unique<Testing::RawTlsPeer>(port);
          peer->Handshake();
        },
        Testing::OwnIdentityKey(), limit);
  }

  std::atomic<bool> cancel{false};
};

// The bytes a peer writes for a frame: its 8 header bytes, whose length need not match, then
// `payload`. Made at their full size: appending a payload of known size to an 8-byte vector
// makes GCC 12's optimiser see a copy past the small vector's end (-Warray-bounds).
std::vector<std::uint8_t> FrameBytes(std::uint32_t length, std::uint32_t type,
                                     std::span<const std::uint8_t> payload = {}) {
  const auto header = Network::EncodeFrameHeader(length, type);
  std::vector<std::uint8_t> frame(header.size() + payload.size());
  std::copy(header.begin(), header.end(), frame.begin());
  std::copy(payload.begin(), payload.end(), frame.begin() + header.size());
  return frame;
}

TEST_F(FileChannelTlsTest, EveryPacketTypeCrossesBothWays) {
  Testing::ChannelPair pair = Testing::ConnectChannels();
  int serverActivity = 0;
  pair.server.SetCallback([&] { ++serverActivity; });
  for (const PacketSample& sample : PacketSamples()) {
    SCOPED_TRACE(sample.name);
    ASSERT_TRUE(Succeeded(pair.client.Send(sample.packet, cancel)));
    const Result<FileTransferPacket> atServer = pair.server.Receive(cancel, Guard());
    ASSERT_TRUE(Succeeded(atServer));
    EXPECT_EQ(*atServer.value, sample.packet);
    ASSERT_TRUE(Succeeded(pair.server.Send(*atServer.value, cancel)));
    const Result<FileTransferPacket> atClient = pair.client.Receive(cancel, Guard());
    ASSERT_TRUE(Succeeded(atClient));
    EXPECT_EQ(*atClient.value, sample.packet);
  }
  // A receive and a send per packet at least, each telling the session connection.
  EXPECT_GE(serverActivity, 2 * static_cast<int>(PacketSamples().size()));
}

TEST_F(FileChannelTlsTest, FullDataChunkTravels) {
  Testing::ChannelPair pair = Testing::ConnectChannels();
  FileTransferPacket chunk = SampleOf(FileTransferType::kData).packet;
  chunk.data.assign(kMaxChunkBytes, 0);
  for (std::size_t i = 0; i < chunk.data.size(); ++i) chunk.data[i] = static_cast<std::uint8_t>(i);
  std::optional<Result<void>> sent;
  std::thread sender([&] { sent.emplace(pair.client.Send(chunk, cancel)); });
  const Result<FileTransferPacket> received = pair.server.Receive(cancel, Guard());
  sender.join();
  ASSERT_TRUE(Succeeded(*sent));
  ASSERT_TRUE(Succeeded(received));
  EXPECT_EQ(*received.value, chunk);
}

// Frames that wait in the channel and frames sent at once leave in the order they were given,
// each as the record it was made from; an FDAT the decoder would refuse is refused before it
// joins anything, and what waits still leaves.
TEST_F(FileChannelTlsTest, BufferedAndDirectFramesArriveInOrderAsTheirRecords) {
  Testing::ChannelPair pair = Testing::ConnectChannels();
  const FileTransferPacket ids = SampleOf(FileTransferType::kData).packet;
  const auto data = [&](std::uint32_t entry, std::uint64_t offset, std::size_t length) {
    FileTransferPacket chunk = ids;
    chunk.entry = entry;
    chunk.offset = offset;
    chunk.data.resize(length);
    for (std::size_t i = 0; i < length; ++i) chunk.data[i] = static_cast<std::uint8_t>(i + entry);
    return chunk;
  };
  const FileTransferPacket meta = SampleOf(FileTransferType::kMetadata).packet;
  const FileTransferPacket end = SampleOf(FileTransferType::kEnd).packet;
  const FileTransferPacket small = data(1, 0, 4096);
  const FileTransferPacket big = data(2, 0, kMaxChunkBytes);
  const FileTransferPacket last = data(2, kMaxChunkBytes, 100);
  const std::vector<FileTransferPacket> expected = {meta, small, end, big, meta, last, end};

  std::optional<Result<void>> refused;
  std::thread sender([&] {
    ASSERT_TRUE(Succeeded(pair.client.SendBuffered(meta, cancel)));
    ASSERT_TRUE(Succeeded(
        pair.client.SendDataBuffered(ids, small.entry, small.offset, small.data, cancel)));
    ASSERT_TRUE(Succeeded(pair.client.SendBuffered(end, cancel)));
    ASSERT_TRUE(Succeeded(pair.client.SendData(ids, big.entry, big.offset, big.data, cancel)));
    ASSERT_TRUE(Succeeded(pair.client.SendBuffered(meta, cancel)));
    refused.emplace(pair.client.SendData(ids, 0, 0, last.data, cancel));
    ASSERT_TRUE(
        Succeeded(pair.client.SendDataBuffered(ids, last.entry, last.offset, last.data, cancel)));
    ASSERT_TRUE(Succeeded(pair.client.SendBuffered(end, cancel)));
    ASSERT_TRUE(Succeeded(pair.client.Flush(cancel)));
  });
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    const Result<FileTransferPacket> received = pair.server.Receive(cancel, Guard());
    ASSERT_TRUE(Succeeded(received));
    EXPECT_EQ(*received.value, expected[i]);
  }
  sender.join();
  ExpectError(*refused, 11, "invalid outbound file packet");
}

TEST_F(FileChannelTlsTest, WrongPeerKeyFailsInEitherRole) {
  Sha256Digest wrong = Testing::OwnIdentityKey();
  wrong[31] ^= 1;
  const Sha256Digest right = Testing::OwnIdentityKey();
  const char* kMismatch = "file TLS identity does not match control channel";

  FileTransferChannel client;
  const Result<FileTransferChannel> asServer = AcceptWhile(
      [&](std::uint16_t port) {
        EXPECT_TRUE(Succeeded(client.Connect("::1", port, cancel, right)));
      },
      wrong);
  ExpectError(asServer, 11, kMismatch);

  FileTransferChannel refusing;
  const Result<FileTransferChannel> accepted = AcceptWhile(
      [&](std::uint16_t port) {
        ExpectError(refusing.Connect("::1", port, cancel, wrong), 11, kMismatch);
      },
      right);
  EXPECT_TRUE(Succeeded(accepted)) << "the server's check passed";

  // All zero: no key to hold the peer to.
  FileTransferChannel trusting;
  const Result<FileTransferChannel> open = AcceptWhile(
      [&](std::uint16_t port) {
        EXPECT_TRUE(Succeeded(trusting.Connect("::1", port, cancel, Sha256Digest{})));
      },
      Sha256Digest{});
  EXPECT_TRUE(Succeeded(open));
}

// Only the header arrives: had the channel tried to read a payload it would have waited for
// the guard's deadline and answered 10, not 11.
TEST_F(FileChannelTlsTest, BadHeaderIsRefusedBeforeAnyPayloadIsRead) {
  struct Case {
    std::uint32_t length;
    std::uint32_t type;
    const char* why;
  };
  const Case cases[] = {
      {100, Network::FourCC("CLIP"), "a type of the session connection"},
      {56, FileTransferType::kHold, "shorter than any payload"},
      {262218, FileTransferType::kData, "a data frame over its limit"},
      {1048577, FileTransferType::kOpen, "a control frame over its limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<Testing::RawTlsPeer> peer;
    Result<FileTransferChannel> server = AcceptRawPeer(peer);
    ASSERT_TRUE(Succeeded(server));
    ASSERT_TRUE(peer->Write(FrameBytes(c.length, c.type)));
    ExpectError(server.value->Receive(cancel, Guard()), 11, "invalid file frame header");
  }
}

TEST_F(FileChannelTlsTest, UndecodablePayloadIsNamedInTheError) {
  std::unique_ptr<Testing::RawTlsPeer> peer;
  Result<FileTransferChannel> server = AcceptRawPeer(peer);
  ASSERT_TRUE(Succeeded(server));
  std::vector<std::uint8_t> payload(49, 1);
  payload[0] = 3;  // A protocol version this build does not speak.
  ASSERT_TRUE(peer->Write(FrameBytes(57, FileTransferType::kHold, payload)));
  ExpectError(server.value->Receive(cancel, Guard()), 11,
              "invalid file packet: packet=FHOL type=1179144012 payloadBytes=49 frameBytes=57 "
              "version=3 reason=unsupported protocol version");
}

// The frame's header and part of its payload arrive, then nothing: each piece has its own
// limit (shortened here from 30 s), which ends the wait although the caller would wait longer.
TEST_F(FileChannelTlsTest, StallMidFrameTimesOutBeforeALaterCallerDeadline) {
  std::unique_ptr<Testing::RawTlsPeer> peer;
  Result<FileTransferChannel> server = AcceptRawPeer(peer, std::chrono::milliseconds(300));
  ASSERT_TRUE(Succeeded(server));
  const std::vector<std::uint8_t> payload =
      FileTransferPacket::Encode(SampleOf(FileTransferType::kData).packet);
  ASSERT_TRUE(peer->Write(FrameBytes(static_cast<std::uint32_t>(payload.size() + 8),
                                     FileTransferType::kData,
                                     std::span<const std::uint8_t>(payload).first(20))));
  ExpectError(server.value->Receive(cancel, Clock::now() + std::chrono::minutes(5)), 10,
              "file channel timed out");
}

TEST_F(FileChannelTlsTest, CallerDeadlineCloserThanThePieceLimitIsHonoured) {
  Testing::ChannelPair pair = Testing::ConnectChannels();
  ExpectError(pair.server.Receive(cancel, Clock::now() + std::chrono::milliseconds(300)), 10,
              "file channel timed out");
}

// The cancel flag is set while Receive waits in the middle of a frame (from the activity
// callback of the header's arrival); the end of the TLS layer's next wait lets Receive see it.
TEST_F(FileChannelTlsTest, CancelEndsABlockedReceive) {
  std::unique_ptr<Testing::RawTlsPeer> peer;
  Result<FileTransferChannel> server = AcceptRawPeer(peer);
  ASSERT_TRUE(Succeeded(server));
  server.value->SetCallback([&] { cancel = true; });
  ASSERT_TRUE(peer->Write(FrameBytes(100, FileTransferType::kError)));
  const Clock::time_point started = Clock::now();
  ExpectError(server.value->Receive(cancel, Clock::now() + std::chrono::minutes(5)), 12,
              "transfer cancelled");
  // Not an assertion on time: how long the cancellation took to be seen, for the log.
  RecordProperty(
      "cancelSeenAfterMs",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
}

// The peer takes the connection and the client's first flight, then says nothing. The
// handshake waits for it in slices and sees the cancel flag between them, long before its own
// limit; a handshake that relied on a socket time-out would sit out that time-out first.
TEST_F(FileChannelTlsTest, CancelEndsAStalledHandshake) {
  const Network::Testing::Listener silent;
  FileTransferChannel client;
  std::optional<Result<void>> connected;
  std::thread connector([&] {
    connected.emplace(client.Connect("::1", silent.Port(), cancel, Testing::OwnIdentityKey()));
  });
  Network::Testing::ScopedSocket accepted = silent.Accept();
  ASSERT_TRUE(accepted.Valid());
  Network::SetReceiveTimeoutMs(accepted.Get(), 10'000);  // A hang guard only.
  char first = 0;
  EXPECT_EQ(recv(accepted.Get(), &first, 1, 0), 1) << "the client hello began";
  EXPECT_EQ(first, 0x16);
  cancel = true;
  connector.join();
  ExpectError(*connected, 12, "transfer cancelled");
}

TEST_F(FileChannelTlsTest, PeerClosingTheChannelEndsReceive) {
  Testing::ChannelPair pair = Testing::ConnectChannels();
  pair.client = FileTransferChannel();
  const Result<FileTransferPacket> received = pair.server.Receive(cancel, Guard());
  ASSERT_TRUE(FailureOf(received));
  EXPECT_EQ(received.error->code, 14) << received.error->message;
}

// Runs `body` on a thread in a network namespace of its own whose loopback interface holds
// fd00::1 and fd00::2 besides ::1; false when no namespace can be made (it needs root).
bool RunInPrivateNetwork(const std::function<void()>& body) {
  bool ran = false;
  std::thread inside([&] {
    // A thread's network namespace is its own; sockets made here, and by the commands and
    // threads it starts, live in the new one.
    if (unshare(CLONE_NEWNET) != 0) return;
    if (std::system("ip link set lo up && ip -6 addr add fd00::1/128 dev lo && "
                    "ip -6 addr add fd00::2/128 dev lo") != 0) {
      return;
    }
    ran = true;
    body();
  });
  inside.join();
  return ran;
}

Network::Testing::ScopedSocket ConnectFrom(const char* source, const char* target,
                                           std::uint16_t port) {
  Network::Testing::ScopedSocket socket(::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in6 from{};
  from.sin6_family = AF_INET6;
  inet_pton(AF_INET6, source, &from.sin6_addr);
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(port);
  inet_pton(AF_INET6, target, &to.sin6_addr);
  if (bind(socket.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    return {};
  }
  return socket;
}

TEST_F(FileChannelTlsTest, PeerAtAnotherAddressIsNotAccepted) {
  const Sha256Digest key = Testing::OwnIdentityKey();
  const bool ran = RunInPrivateNetwork([&] {
    FileTransferChannel listener;
    const Result<std::uint16_t> port = listener.Listen();
    ASSERT_TRUE(Succeeded(port));
    std::optional<Result<FileTransferChannel>> accepted;
    std::thread acceptor(
        [&] { accepted.emplace(listener.Accept("fd00::1", cancel, Guard(), key)); });

    Network::Testing::ScopedSocket stranger = ConnectFrom("fd00::2", "fd00::1", *port.value);
    EXPECT_TRUE(stranger.Valid());
    EXPECT_TRUE(Network::Testing::PeerCloses(stranger.Get())) << "the stranger was let in";

    FileTransferChannel expected;
    EXPECT_TRUE(Succeeded(expected.Connect("fd00::1", *port.value, cancel, key)));
    acceptor.join();
    EXPECT_TRUE(Succeeded(*accepted)) << "the expected peer, after the stranger";
  });
  if (!ran) GTEST_SKIP() << "no network namespace of our own (needs root and iproute2)";
}

}  // namespace
}  // namespace Quillbay::Components::Files
