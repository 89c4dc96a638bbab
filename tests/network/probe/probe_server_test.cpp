#include "network/probe/probe_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "network/base/byte_order.h"
#include "network/probe/probe_socket.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Testing::ConnectedPair;
using Testing::SocketPair;

// Short enough for the cases that wait for a stalled peer, long enough for loopback bytes
// that are already queued.
constexpr double kSeconds = 0.2;

// A frame whose length field need not match its payload.
Bytes Frame(std::uint32_t length, std::uint32_t type, const Bytes& payload) {
  Bytes frame(8 + payload.size());
  WriteBigEndian32(frame.data(), length);
  WriteBigEndian32(frame.data() + 4, type);
  std::copy(payload.begin(), payload.end(), frame.begin() + 8);
  return frame;
}

Bytes Request(const std::string& instanceId, std::uint64_t id = 0x1122334455667788u) {
  return EncodeProbeFrame(kProbeRequestType, id, instanceId);
}

Bytes Prefix(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + size);
}

TEST(ProbeServerTest, AnswersARequestForItsOwnInstance) {
  SocketPair pair = ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  ASSERT_TRUE(SendProbeBytes(pair.client.Get(), Request("peer-a", 42)));
  EXPECT_EQ(ServeProbeOrTls(pair.server.Get(), "peer-a", kSeconds),
            ProbeSniffResult::ProbeAnswered);
  pair.server.Close();

  // Exactly one response frame, then the close.
  EXPECT_EQ(Testing::ReceiveUntilClosed(pair.client.Get()),
            EncodeProbeFrame(kProbeResponseType, 42, "peer-a"));
}

TEST(ProbeServerTest, TlsFirstByteIsLeftUnread) {
  SocketPair pair = ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  const Bytes hello = {0x16, 0x03, 0x01, 0x00, 0x05};
  ASSERT_TRUE(SendProbeBytes(pair.client.Get(), hello));
  Testing::ShutdownSend(pair.client.Get());
  EXPECT_EQ(ServeProbeOrTls(pair.server.Get(), "peer-a", kSeconds), ProbeSniffResult::Tls);
  EXPECT_EQ(Testing::ReceiveUntilClosed(pair.server.Get()), hello);
}

// Whatever a peer sends that is not a request for this instance is refused without a reply.
TEST(ProbeServerTest, RefusesEverythingElseWithoutAReply) {
  const Bytes request = Request("peer-a");
  Bytes badMagic = request;
  badMagic[8] = 'X';
  struct Case {
    const char* why;
    Bytes bytes;
    bool peerCloses;  // Otherwise the peer stays silent after its bytes.
    std::string localId = "peer-a";
  };
  const Case cases[] = {
      {"request for another instance", Request("peer-b"), true},
      {"local instance id unknown", request, true, ""},
      {"response frame instead of a request", EncodeProbeFrame(kProbeResponseType, 1, "peer-a"),
       true},
      {"legacy ping frame", EncodeProbeFrame(kLegacyPingType, 1, "peer-a"), true},
      {"frame length 28", Frame(28, kProbeRequestType, Bytes(20, 0)), true},
      {"frame length 285", Frame(285, kProbeRequestType, Bytes(277, 0)), true},
      {"frame length beyond any frame", Frame(0x0FFFFFFF, kProbeRequestType, {}), true},
      {"valid frame, malformed message", badMagic, true},
      {"frame stops halfway, then the peer closes", Prefix(request, request.size() / 2), true},
      {"frame stops halfway, the peer stays", Prefix(request, request.size() / 2), false},
      {"header stops halfway, the peer stays", Prefix(request, 5), false},
      {"first byte neither 0x00 nor 0x16", {0x01, 0x00, 0x00, 0x1F}, true},
      {"HTTP request", {'G', 'E', 'T', ' ', '/'}, true},
      {"peer closes without a byte", {}, true},
      {"peer stays silent", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SocketPair pair = ConnectedPair();
    ASSERT_TRUE(pair.server.Valid());
    ASSERT_TRUE(SendProbeBytes(pair.client.Get(), c.bytes));
    if (c.peerCloses) Testing::ShutdownSend(pair.client.Get());
    EXPECT_EQ(ServeProbeOrTls(pair.server.Get(), c.localId, kSeconds), ProbeSniffResult::Rejected);
    pair.server.Close();
    EXPECT_TRUE(Testing::ReceiveUntilClosed(pair.client.Get()).empty());
  }
}

TEST(ProbeServerTest, RandomBytesAreNeverAnswered) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(1, 320);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    Bytes bytes(static_cast<std::size_t>(length(random)));
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    // Half of the rounds get past the first-byte check into the frame reader, a quarter of
    // those with a length field inside the probe range.
    if (round % 2 == 0) bytes[0] = 0x00;
    if (round % 4 == 0 && bytes.size() >= 4) {
      bytes[1] = 0x00;
      bytes[2] = 0x00;
      bytes[3] = static_cast<std::uint8_t>(29 + byte(random) % 256);
    }
    SocketPair pair = ConnectedPair();
    ASSERT_TRUE(pair.server.Valid());
    ASSERT_TRUE(SendProbeBytes(pair.client.Get(), bytes));
    Testing::ShutdownSend(pair.client.Get());
    const ProbeSniffResult expected =
        bytes[0] == 0x16 ? ProbeSniffResult::Tls : ProbeSniffResult::Rejected;
    EXPECT_EQ(ServeProbeOrTls(pair.server.Get(), "peer-a", kSeconds), expected);
  }
}

TEST(ProbeServerTest, FrameReaderRefusesBadHeadersWithoutReadingThePayload) {
  struct Case {
    std::uint32_t length;
    std::uint32_t type;
    const char* why;
  };
  const Case cases[] = {
      {28, kProbeRequestType, "one below the shortest probe frame"},
      {285, kProbeRequestType, "one above the longest probe frame"},
      {31, kProbeResponseType, "another type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SocketPair pair = ConnectedPair();
    ASSERT_TRUE(pair.server.Valid());
    const Bytes payload(c.length - 8, 0x5A);
    ASSERT_TRUE(SendProbeBytes(pair.client.Get(), Frame(c.length, c.type, payload)));
    Testing::ShutdownSend(pair.client.Get());
    ProbeMessage message{9, "kept"};
    EXPECT_FALSE(ReadProbeFrame(pair.server.Get(), kProbeRequestType, message));
    EXPECT_EQ(message, (ProbeMessage{9, "kept"}));
    EXPECT_EQ(Testing::ReceiveUntilClosed(pair.server.Get()), payload);
  }
}

TEST(ProbeServerTest, FrameReaderJoinsPartialReceives) {
  SocketPair pair = ConnectedPair();
  ASSERT_TRUE(pair.server.Valid());
  const Bytes frame = Request("peer-a", 77);
  const std::size_t cuts[] = {0, 3, 8, 15, frame.size()};  // Inside the header and the payload.
  ASSERT_TRUE(SendProbeBytes(pair.client.Get(), Prefix(frame, cuts[1])));

  ProbeMessage message;
  bool read = false;
  std::thread reader([&] { read = ReadProbeFrame(pair.server.Get(), kProbeRequestType, message); });
  // Each piece goes out only once the reader has taken everything before it.
  for (std::size_t i = 2; i < std::size(cuts); ++i) {
    EXPECT_TRUE(Testing::WaitUntilDrained(pair.server.Get()));
    EXPECT_TRUE(SendProbeBytes(pair.client.Get(),
                               Bytes(frame.begin() + cuts[i - 1], frame.begin() + cuts[i])));
  }
  reader.join();
  EXPECT_TRUE(read);
  EXPECT_EQ(message, (ProbeMessage{77, "peer-a"}));
}

TEST(ProbeServerTest, TimeoutsAreClampedToOneMillisecondAndOneMinute) {
  struct Case {
    double seconds;
    std::uint32_t ms;
  };
  const Case cases[] = {{0.0, 1},         {-3.0, 1},      {0.0015, 1},    {1.0, 1000},
                        {59.9999, 59999}, {120.0, 60000}, {1e300, 60000}, {std::nan(""), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(ClampProbeTimeoutMs(c.seconds), c.ms);
  }
}

TEST(ProbeServerTest, ConnectionProbeDecisions) {
  const Bytes forA = EncodeProbeMessage(5, "peer-a");
  const Bytes forB = EncodeProbeMessage(6, "peer-b");
  const Bytes malformed(10, 0);
  using Action = ConnectionProbeAction;
  struct Case {
    const char* why;
    std::uint32_t type;
    Bytes payload;
    std::string localId;
    Action action;
    bool parsed;
    std::optional<Bytes> replyFrame;
  };
  const Case cases[] = {
      {"legacy ping echoed unchanged whatever it names", kLegacyPingType, forB, "peer-a",
       Action::kEchoLegacyPing, true, RawPacket(kLegacyPingType, Bytes(forB)).Encode()},
      {"malformed legacy ping", kLegacyPingType, malformed, "peer-a", Action::kIgnoreMalformedPing,
       false, std::nullopt},
      {"request for this instance", kProbeRequestType, forA, "peer-a", Action::kAnswerRequest, true,
       EncodeProbeFrame(kProbeResponseType, 5, "peer-a")},
      {"request for another instance", kProbeRequestType, forB, "peer-a", Action::kIgnoreRequest,
       true, std::nullopt},
      {"request while the local id is unknown", kProbeRequestType, forA, "", Action::kIgnoreRequest,
       true, std::nullopt},
      {"malformed request", kProbeRequestType, malformed, "peer-a", Action::kIgnoreRequest, false,
       std::nullopt},
      {"response on a connection", kProbeResponseType, forA, "peer-a", Action::kDropResponse, false,
       std::nullopt},
      {"any other type", FourCC("CLIP"), forA, "peer-a", Action::kNotProbe, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ConnectionProbeDecision decision =
        DecideConnectionProbe(RawPacket(c.type, Bytes(c.payload)), c.localId);
    EXPECT_EQ(decision.action, c.action);
    EXPECT_EQ(decision.parsed, c.parsed);
    ASSERT_EQ(decision.reply.has_value(), c.replyFrame.has_value());
    if (c.replyFrame) {
      EXPECT_EQ(decision.reply->Encode(), *c.replyFrame);
    }
  }
  // A packet that is not a RawPacket carries no payload to decode.
  EXPECT_EQ(DecideConnectionProbe(Packet(kProbeRequestType), "peer-a").action,
            Action::kIgnoreRequest);
}

}  // namespace
}  // namespace Quillbay::Network
