// TcpConnection with a live TLS peer on both ends, over loopback. Host build only: a TLS
// server cannot run under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <stdexcept>
#include <thread>
#include <vector>

#include "network/base/byte_order.h"
#include "network/framing/four_cc.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tcp/tcp_connection.h"
#include "network/tls/tls_socket.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/recording_connection_listener.h"
#include "tests/network/support/throttled_relay.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/process_entries_posix.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Quillbay::Testing::ThreadCount;
using Quillbay::Testing::WaitUntil;
using Testing::RecordingConnectionListener;

// The endpoint the server side is started with, so its log lines can be told apart.
constexpr char kServerHost[] = "::1";
constexpr std::uint16_t kServerPort = 7;
const std::string kServerEndpoint = "[::1]:7";

Bytes Frame(std::uint32_t length, std::uint32_t type, const Bytes& payload = {}) {
  Bytes frame(8 + payload.size());
  WriteBigEndian32(frame.data(), length);
  WriteBigEndian32(frame.data() + 4, type);
  std::copy(payload.begin(), payload.end(), frame.begin() + 8);
  return frame;
}

bool IsSocket(SocketHandle socket) {
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
}

// Limits and refusals for the frame cases below.
class TestFactory : public PacketFactory {
 public:
  std::uint64_t MaxFrameLength(std::uint32_t type) const override {
    return type == FourCC("SMAL") ? 16 : PacketFactory::MaxFrameLength(type);
  }
  std::unique_ptr<Packet> Create(std::uint32_t type, std::vector<std::uint8_t>&& payload) override {
    return type == FourCC("NOPE") ? nullptr : PacketFactory::Create(type, std::move(payload));
  }
};

class TcpConnectionPairTest : public ::testing::Test {
 protected:
  void SetUp() override { Testing::UseTestTlsIdentity(); }

  // A receive thread that ended by itself may still hold its connection for a moment; if it
  // were the last owner, the connection would be destroyed on it and the thread detached, and
  // it could then outlive the test program (the leak checker sees its OpenSSL thread state).
  // Closing from here joins the thread first.
  void TearDown() override {
    for (const std::shared_ptr<TcpConnection>& connection : {server, client}) {
      if (connection) connection->Close();
    }
  }

  // A client and a server connection after their handshake; neither receives yet. The client
  // connects to `port` (0: the listener's; else a relay's that leads to it).
  void Open(std::shared_ptr<PacketFactory> serverFactory = nullptr, std::uint16_t port = 0,
            bool quietServer = false,
            std::chrono::nanoseconds serverStallLimit = TcpConnection::kDefaultSendStallLimit) {
    server = std::make_shared<TcpConnection>(serverFactory, nullptr, serverStallLimit);
    server->SetQuietLog(quietServer);
    server->SetListener(serverEvents);
    client = std::make_shared<TcpConnection>(nullptr);
    client->SetListener(clientEvents);
    bool started = false;
    std::thread accepting([&] {
      Testing::ScopedSocket accepted = listener.Accept();
      serverSocket = accepted.Get();
      started = server->Start(accepted.Get(), kServerHost, kServerPort, true);
      if (started) accepted.Release();  // The connection owns it now.
    });
    const bool connected = client->Connect("::1", port != 0 ? port : listener.Port(), 5000, 0);
    accepting.join();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(started);
  }

  void BeginBoth() {
    ASSERT_TRUE(server->BeginReceiving());
    ASSERT_TRUE(client->BeginReceiving());
  }

  Testing::Listener listener;
  std::shared_ptr<RecordingConnectionListener> serverEvents =
      std::make_shared<RecordingConnectionListener>();
  std::shared_ptr<RecordingConnectionListener> clientEvents =
      std::make_shared<RecordingConnectionListener>();
  std::shared_ptr<TcpConnection> server;
  std::shared_ptr<TcpConnection> client;
  SocketHandle serverSocket = kInvalidSocketHandle;  // Owned by `server` once started.
};

TEST_F(TcpConnectionPairTest, FramesCrossBothWaysBetweenAgreeingPeers) {
  Open();
  BeginBoth();
  EXPECT_EQ(serverEvents->Connected(), 1);
  EXPECT_EQ(clientEvents->Connected(), 1);
  EXPECT_EQ(client->PeerPublicKeySha256(), server->LocalPublicKeySha256());
  EXPECT_EQ(server->PeerPublicKeySha256(), client->LocalPublicKeySha256());
  EXPECT_NE(client->PeerPublicKeySha256(), Sha256Digest{});
  EXPECT_EQ(client->EndpointHost(), "::1");
  EXPECT_EQ(client->EndpointPort(), listener.Port());
  EXPECT_TRUE(client->IsOpen());

  const std::vector<Testing::ReceivedFrame> frames = {
      {FourCC("PING"), {}}, {FourCC("CLIP"), Bytes(5, 1)}, {FourCC("BULK"), Bytes(1 << 20, 7)}};
  for (const auto& frame : frames) {
    ASSERT_TRUE(client->Send(RawPacket(frame.type, Bytes(frame.payload))));
    ASSERT_TRUE(server->Send(RawPacket(frame.type, Bytes(frame.payload))));
  }
  for (const auto& events : {serverEvents, clientEvents}) {
    ASSERT_TRUE(events->WaitForFrames(frames.size()));
    const std::vector<Testing::ReceivedFrame> received = events->Frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(received[i].type, frames[i].type);
      EXPECT_EQ(received[i].payload, frames[i].payload);
    }
    EXPECT_EQ(events->Errors(), std::vector<std::string>{});
  }
}

// A quiet connection (one of many from one address) writes no line until it is trusted.
TEST_F(TcpConnectionPairTest, AQuietConnectionLogsNothingUntilItIsTrusted) {
  Testing::CapturedLog log;
  Open(nullptr, 0, true);
  BeginBoth();
  ASSERT_TRUE(client->Send(RawPacket(FourCC("HELO"), Bytes{1})));
  ASSERT_TRUE(serverEvents->WaitForFrames(1));
  server->Trust();
  EXPECT_FALSE(server->QuietLog());
  ASSERT_TRUE(client->Send(RawPacket(FourCC("MORE"), Bytes{2})));
  ASSERT_TRUE(serverEvents->WaitForFrames(2));
  server->Close();
  const std::string text = log.Text();
  EXPECT_EQ(text.find("received packet=HELO"), std::string::npos) << text;
  EXPECT_EQ(text.find("TLS 1.2 connection started role=server"), std::string::npos) << text;
  EXPECT_NE(text.find("received packet=MORE"), std::string::npos) << text;
  EXPECT_NE(text.find("tcp connection closed endpoint=" + kServerEndpoint), std::string::npos);
}

// A send to a peer that has stopped reading ends with the time-out once the peer has taken
// nothing for the stall limit (here a short one).
TEST_F(TcpConnectionPairTest, ASendToAPeerThatStoppedReadingFailsWithTheTimeOut) {
  Testing::ThrottledRelay stalled(listener.Port());
  Open(nullptr, stalled.Port(), false, std::chrono::milliseconds(500));
  BeginBoth();
  stalled.Limit(0);
  // More than the socket buffers hold.
  EXPECT_FALSE(server->Send(RawPacket(FourCC("BULK"), Bytes(16 << 20, 5))));
  EXPECT_EQ(serverEvents->Errors(),
            std::vector<std::string>{"TLS socket send failed winError=10060"});
}

// Regression: a send failed once one 200 ms wait found no room and the peer had taken nothing
// in it, so a receiver busy with a large item (or a link that stalled) for longer lost the
// connection. Now a pause shorter than the stall limit only delays the send.
TEST_F(TcpConnectionPairTest, AReceiverThatStopsReadingForASecondDelaysTheSendOnly) {
  Testing::ThrottledRelay paused(listener.Port());
  Open(nullptr, paused.Port());
  BeginBoth();
  const Bytes large(64 << 20, 7);
  std::atomic<bool> sent{false};
  std::thread sending([&] { sent = server->Send(RawPacket(FourCC("BULK"), Bytes(large))); });
  // Paused once the item is under way, for 1 s, then reading again.
  paused.Limit(16 << 20);
  ASSERT_TRUE(WaitUntil([&] { return paused.Passed() > (1 << 20); }));
  paused.Limit(0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  paused.Unlimit();
  sending.join();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(clientEvents->WaitForFrames(1));
  EXPECT_EQ(clientEvents->Frames()[0].payload.size(), large.size());
  EXPECT_EQ(serverEvents->Errors(), std::vector<std::string>{});
  EXPECT_TRUE(server->IsOpen());
}

// The owner learns of the connection, registers it, and only then may packets arrive: the
// peer's first frame waits in the socket until BeginReceiving.
TEST_F(TcpConnectionPairTest, NothingIsReadBeforeTheOwnerBeginsReceiving) {
  Open();
  EXPECT_EQ(serverEvents->Connected(), 1);
  ASSERT_TRUE(client->Send(RawPacket(FourCC("HELO"), Bytes{1, 2, 3})));
  ASSERT_TRUE(WaitUntil([&] { return Testing::PendingBytes(serverSocket) > 0; }));
  EXPECT_EQ(serverEvents->FrameCount(), 0u);
  EXPECT_GT(Testing::PendingBytes(serverSocket), 0u) << "no thread took the bytes";

  ASSERT_TRUE(server->BeginReceiving());
  EXPECT_FALSE(server->BeginReceiving()) << "one receive thread per connection";
  ASSERT_TRUE(serverEvents->WaitForFrames(1));
  EXPECT_EQ(serverEvents->Frames()[0].payload, (Bytes{1, 2, 3}));
}

TEST_F(TcpConnectionPairTest, BadFramesEndTheConnectionWithAReason) {
  struct Case {
    const char* why;
    Bytes bytes;
    std::string error;
  };
  const Case cases[] = {
      {"length below the header", Frame(4, FourCC("PING")),
       "Invalid packet header received over IPv6 TCP"},
      {"absurd length", Frame(0xFFFFFFFF, FourCC("BULK")),
       "Invalid packet header received over IPv6 TCP"},
      // The payload is never sent: the limit must be applied before waiting for it.
      {"over the type's limit", Frame(1000, FourCC("SMAL")),
       "Packet exceeds type-specific frame limit"},
      {"refused by the factory", Frame(8, FourCC("NOPE")),
       "Packet factory rejected packet type " + std::to_string(FourCC("NOPE"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    serverEvents = std::make_shared<RecordingConnectionListener>();
    Open(std::make_shared<TestFactory>());
    BeginBoth();
    Testing::CapturedLog log;
    ASSERT_TRUE(client->SendRaw(c.bytes.data(), c.bytes.size(), false));
    ASSERT_TRUE(serverEvents->WaitForDisconnect());
    EXPECT_EQ(serverEvents->Errors(), std::vector<std::string>{c.error});
    EXPECT_EQ(serverEvents->FrameCount(), 0u);
    EXPECT_FALSE(server->IsOpen());
    ASSERT_TRUE(clientEvents->WaitForDisconnect()) << "the peer sees the close";
    const std::string text = log.Text();
    EXPECT_NE(text.find("[ERROR] tcp connection error endpoint=" + kServerEndpoint + " message=\"" +
                        c.error + "\""),
              std::string::npos)
        << text;
    clientEvents = std::make_shared<RecordingConnectionListener>();
  }
}

TEST_F(TcpConnectionPairTest, APeerThatClosesEndsTheConnectionWithoutAnError) {
  struct Case {
    const char* why;
    Bytes before;
  };
  const Case cases[] = {
      {"between frames", {}},
      {"after the header of a large frame", Frame(100'000'008, FourCC("BULK"))},
      {"in the middle of a payload", Frame(1'008, FourCC("BULK"), Bytes(500, 3))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    serverEvents = std::make_shared<RecordingConnectionListener>();
    Open();
    BeginBoth();
    if (!c.before.empty()) {
      ASSERT_TRUE(client->SendRaw(c.before.data(), c.before.size(), false));
    }
    client->Close();
    ASSERT_TRUE(serverEvents->WaitForDisconnect());
    EXPECT_EQ(serverEvents->Errors(), std::vector<std::string>{});
    EXPECT_EQ(serverEvents->FrameCount(), 0u);
    EXPECT_EQ(clientEvents->Disconnected(), 0) << "a local close reports nothing";
  }
}

TEST_F(TcpConnectionPairTest, ConcurrentSendersProduceWholeFrames) {
  Open();
  BeginBoth();
  constexpr int kSenders = 4;
  constexpr int kFramesEach = 20;
  std::vector<std::thread> senders;
  for (int id = 0; id < kSenders; ++id) {
    senders.emplace_back([&, id] {
      for (int n = 0; n < kFramesEach; ++n) {
        Bytes payload(100'000 + n, static_cast<std::uint8_t>(id));
        payload[0] = static_cast<std::uint8_t>(n);
        EXPECT_TRUE(client->Send(RawPacket(FourCC("BULK"), std::move(payload))));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  ASSERT_TRUE(serverEvents->WaitForFrames(kSenders * kFramesEach));
  int next[kSenders] = {};
  for (const Testing::ReceivedFrame& frame : serverEvents->Frames()) {
    const std::uint8_t id = frame.payload.back();
    ASSERT_LT(id, kSenders);
    EXPECT_EQ(frame.payload[0], next[id]++) << "a sender's frames keep their order";
    EXPECT_EQ(frame.payload.size(), 100'000u + frame.payload[0]);
    for (std::size_t i = 1; i < frame.payload.size(); ++i) {
      if (frame.payload[i] != id) FAIL() << "frames interleaved at byte " << i;
    }
  }
}

// Part of a frame may be on the wire after a failed send; the stream cannot carry another.
TEST_F(TcpConnectionPairTest, AFailedSendMakesEveryLaterSendFail) {
  Open();
  ASSERT_TRUE(client->BeginReceiving());
  // The server reads nothing yet, so the socket buffers fill and a send times out.
  int sent = 0;
  const RawPacket big(FourCC("BULK"), Bytes(1 << 20, 9));
  while (sent < 512 && client->Send(big)) ++sent;
  ASSERT_EQ(clientEvents->Errors(),
            std::vector<std::string>{"TLS socket send failed winError=10060"});

  // Once the server has taken every whole frame the socket has room again; still no send.
  ASSERT_TRUE(server->BeginReceiving());
  ASSERT_TRUE(serverEvents->WaitForFrames(static_cast<std::size_t>(sent)));
  EXPECT_FALSE(client->Send(RawPacket(FourCC("PING"))));
  EXPECT_EQ(clientEvents->Errors().size(), 1u) << "reported once";
}

TEST_F(TcpConnectionPairTest, AnExceptionOnTheReceiveThreadEndsOnlyThatConnection) {
  serverEvents->onPacket = [](TcpConnection&, const Testing::ReceivedFrame&) {
    throw std::runtime_error("listener broke");
  };
  Open();
  BeginBoth();
  ASSERT_TRUE(client->Send(RawPacket(FourCC("HELO"))));
  ASSERT_TRUE(serverEvents->WaitForDisconnect());
  EXPECT_EQ(serverEvents->Errors(),
            std::vector<std::string>{"Receive thread failed: listener broke"});
  ASSERT_TRUE(clientEvents->WaitForDisconnect());
}

TEST_F(TcpConnectionPairTest, CloseFromInsideOnPacketReturnsAndEndsQuietly) {
  // Written on the receive thread; only the socket's closing orders it before the check.
  std::atomic<bool> socketOpenAfterClose = false;
  serverEvents->onPacket = [&](TcpConnection& connection, const Testing::ReceivedFrame&) {
    connection.Close();
    // The receive thread still holds the session, so the handle must not be reusable yet.
    socketOpenAfterClose = IsSocket(serverSocket);
  };
  Open();
  Testing::CapturedLog log;
  BeginBoth();
  ASSERT_TRUE(client->Send(RawPacket(FourCC("HELO"))));
  ASSERT_TRUE(client->Send(RawPacket(FourCC("MORE"))));
  ASSERT_TRUE(clientEvents->WaitForDisconnect());
  ASSERT_TRUE(WaitUntil([&] { return !IsSocket(serverSocket); }))
      << "closed once the thread let go";
  EXPECT_TRUE(socketOpenAfterClose);
  EXPECT_EQ(serverEvents->FrameCount(), 1u) << "the loop ends after the callback returns";
  EXPECT_EQ(serverEvents->Disconnected(), 0);
  EXPECT_EQ(serverEvents->Errors(), std::vector<std::string>{});
  const std::string text = log.Text();
  EXPECT_NE(text.find("tcp connection closed endpoint=" + kServerEndpoint), std::string::npos)
      << text;
  EXPECT_NE(text.find("tcp receive thread stopped endpoint=" + kServerEndpoint), std::string::npos)
      << text;
}

TEST_F(TcpConnectionPairTest, CloseWakesABlockedReaderAndReportsNothing) {
  Open();
  BeginBoth();
  server->Close();  // Its receive thread is blocked in a read; Close joins it.
  EXPECT_FALSE(server->IsOpen());
  EXPECT_EQ(serverEvents->Disconnected(), 0);
  EXPECT_EQ(serverEvents->Errors(), std::vector<std::string>{});
  ASSERT_TRUE(clientEvents->WaitForDisconnect());
  EXPECT_EQ(clientEvents->Errors(), std::vector<std::string>{});
  EXPECT_FALSE(server->Send(RawPacket(FourCC("PING"))));
}

// The receive thread's own reference may be the last one; the connection then ends on it.
TEST_F(TcpConnectionPairTest, TheLastReferenceMayGoOnTheReceiveThread) {
  const std::size_t threadsBefore = ThreadCount();
  Open();
  BeginBoth();
  std::weak_ptr<TcpConnection> watched = server;
  server.reset();
  EXPECT_FALSE(watched.expired()) << "kept alive by its receive thread";
  client->Close();
  ASSERT_TRUE(serverEvents->WaitForDisconnect());
  EXPECT_TRUE(WaitUntil([&] { return watched.expired(); }));
  // The detached thread must end by itself; the program must not end before it does.
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }));
}

TEST_F(TcpConnectionPairTest, ReceivedLinesAndActivityFollowTheFrameType) {
  Open();
  BeginBoth();
  Testing::CapturedLog log;
  const std::uint32_t types[] = {FourCC("PING"), FourCC("PONG"), FourCC("FMET"), FourCC("FDAT"),
                                 FourCC("FEND"), FourCC("CLIP"), FourCC("XYZW")};
  for (const std::uint32_t type : types) ASSERT_TRUE(client->Send(RawPacket(type)));
  ASSERT_TRUE(serverEvents->WaitForFrames(std::size(types)));
  EXPECT_EQ(server->LastActivity(), std::chrono::steady_clock::time_point{})
      << "an empty CLIP is no activity";
  EXPECT_NE(client->LastActivity(), std::chrono::steady_clock::time_point{}) << "sending CLIP is";

  ASSERT_TRUE(client->Send(RawPacket(FourCC("CLIP"), Bytes{0, 0, 0, 1, 1, 'h', 'i'})));
  ASSERT_TRUE(serverEvents->WaitForFrames(std::size(types) + 1));
  EXPECT_NE(server->LastActivity(), std::chrono::steady_clock::time_point{});

  const std::string text = log.Text();
  for (const char* quiet :
       {"packet=PING", "packet=PONG", "packet=FMET", "packet=FDAT", "packet=FEND"}) {
    EXPECT_EQ(text.find(quiet), std::string::npos) << quiet;
  }
  EXPECT_NE(
      text.find(
          "received packet=CLIPBOARD type=" + std::to_string(FourCC("CLIP")) +
          " payloadBytes=0 frameBytes=8 sequence=MISSING format=MISSING dataBytes=0 endpoint=" +
          kServerEndpoint),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("received packet=XYZW"), std::string::npos) << text;
}

// A packet that writes its payload itself, as the session packets do.
class SerializingPacket : public Packet {
 public:
  SerializingPacket() : Packet(FourCC("SETT")) {}
  void SerializePayload(Bytes& out) const override { out = {9, 8, 7}; }
};

// Send builds the header apart and encrypts the payload where it lies; the peer must still
// see exactly the frames Encode makes, one after the other.
TEST(TcpConnectionWireTest, SendPutsTheEncodedFramesOnTheWire) {
  Testing::UseTestTlsIdentity();
  const Testing::Listener listener;
  TlsSocket peer;
  Testing::ScopedSocket accepted;
  bool handshaken = false;
  std::thread serving([&] {
    accepted = listener.Accept();
    SetReceiveTimeoutMs(accepted.Get(), 10'000);
    std::string error;
    handshaken = accepted.Valid() && peer.Handshake(accepted.Get(), true, error);
  });
  auto client = std::make_shared<TcpConnection>(nullptr);
  const bool connected = client->Connect("::1", listener.Port(), 5000, 0);
  if (!connected) Testing::ShutdownSend(accepted.Get());
  serving.join();
  ASSERT_TRUE(connected);
  ASSERT_TRUE(handshaken);

  Bytes bulk(40'000);  // Three records, the first joining the header and the payload.
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<std::uint8_t>(i * 13);
  const RawPacket clip(FourCC("CLIP"), Bytes{0, 0, 0, 1, 1, 'h', 'i'});
  const RawPacket empty(FourCC("PING"));
  const RawPacket large(FourCC("BULK"), std::move(bulk));
  const SerializingPacket serializing;
  Bytes expected;
  for (const Packet* packet :
       std::initializer_list<const Packet*>{&clip, &empty, &large, &serializing}) {
    ASSERT_TRUE(client->Send(*packet));
    const Bytes frame = packet->Encode();
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  Bytes wire(expected.size());
  std::string error;
  ASSERT_TRUE(peer.Receive(wire.data(), wire.size(), error, {}, {})) << error;
  EXPECT_EQ(wire, expected);
  client->Close();
}

}  // namespace
}  // namespace Quillbay::Network
