// TcpConnection paths that need no TLS peer of our own, so they run on both builds (a TLS
// server cannot run under Wine). Connections with a live TLS peer are tested on the host in
// tcp_connection_posix_test.cpp, and across the builds in tls_interop_posix_test.cpp.
#include "network/tcp/tcp_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/framing/four_cc.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/recording_connection_listener.h"
#include "tests/network/support/tls_test_identity.h"

namespace Quillbay::Network {
namespace {

using Testing::RecordingConnectionListener;

class TcpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::UseTestTlsIdentity();
    connection->SetListener(listener);
  }

  std::shared_ptr<RecordingConnectionListener> listener =
      std::make_shared<RecordingConnectionListener>();
  std::shared_ptr<TcpConnection> connection = std::make_shared<TcpConnection>(nullptr);
};

TEST_F(TcpConnectionTest, UnresolvableAddressIsReported) {
  // An IPv4 literal never resolves as IPv6, and needs no name server to say so.
  EXPECT_FALSE(connection->Connect("127.0.0.1", 1, 1000, 0));
  ASSERT_EQ(listener->Errors().size(), 1u);
  EXPECT_EQ(listener->Errors()[0].rfind("Failed to resolve IPv6 TCP address: ", 0), 0u)
      << listener->Errors()[0];
  EXPECT_FALSE(connection->IsOpen());
}

// Windows reports a refused connect through select's exception set only; it must come back as
// refused at once, not as a time-out after the whole wait.
TEST_F(TcpConnectionTest, RefusedConnectIsReportedAsRefused) {
  EXPECT_FALSE(connection->Connect("::1", Testing::UnusedPort(), 60'000, 0));
  EXPECT_EQ(listener->Errors(), std::vector<std::string>{FormatWinsockError(
                                    "Failed to connect IPv6 TCP socket", WSAECONNREFUSED)});
  EXPECT_EQ(connection->EndpointHost(), "::1");
}

TEST_F(TcpConnectionTest, UnansweredConnectTimesOut) {
  // A listener whose queue is full drops further connection requests without an answer.
  const Testing::Listener full(/*backlog=*/0);
  std::vector<Testing::ScopedSocket> fillers;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(full.Port());
  address.sin6_addr = in6addr_loopback;
  for (int i = 0; i < 4; ++i) {
    fillers.emplace_back(::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    SetNonBlocking(fillers.back().Get(), true);
    connect(fillers.back().Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  EXPECT_FALSE(connection->Connect("::1", full.Port(), 300, 0));
  EXPECT_EQ(listener->Errors(), std::vector<std::string>{FormatWinsockError(
                                    "Failed to connect IPv6 TCP socket", WSAETIMEDOUT)});
}

TEST_F(TcpConnectionTest, HandshakeWithAPeerThatRefusesFails) {
  struct Case {
    const char* why;
    std::vector<std::uint8_t> reply;  // Empty: the peer closes at once.
    bool reported;
  };
  const Case cases[] = {
      {"the peer closes: no reason, nothing reported", {}, false},
      // Whole records and messages, so that no TLS stack waits for more before it refuses.
      {"the peer answers with an unknown handshake message",
       {0x16, 0x03, 0x03, 0x00, 0x04, 0xde, 0, 0, 0},
       true},
      {"the peer answers with a fatal alert", {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto recorder = std::make_shared<RecordingConnectionListener>();
    auto client = std::make_shared<TcpConnection>(nullptr);
    client->SetListener(recorder);
    const Testing::AnsweringListener peer(1, [&](SocketHandle socket) {
      if (c.reply.empty()) return;
      char hello[512];
      recv(socket, hello, sizeof hello, 0);
      send(socket, reinterpret_cast<const char*>(c.reply.data()), static_cast<int>(c.reply.size()),
           MSG_NOSIGNAL);
      Testing::ReceiveUntilClosed(socket);
    });
    Testing::CapturedLog log;
    EXPECT_FALSE(client->Connect("::1", peer.Port(), 5000, 0));
    EXPECT_EQ(recorder->Connected(), 0);
    const std::string text = log.Text();
    if (c.reported) {
      ASSERT_EQ(recorder->Errors().size(), 1u);
      EXPECT_EQ(recorder->Errors()[0].rfind("TLS handshake failed: ", 0), 0u)
          << recorder->Errors()[0];
      const std::string rejected =
          "TLS handshake rejected endpoint=[::1]:" + std::to_string(peer.Port()) + " reason=\"";
      EXPECT_NE(text.find(rejected), std::string::npos) << text;
    } else {
      EXPECT_EQ(recorder->Errors(), std::vector<std::string>{});
      EXPECT_EQ(text.find("TLS handshake rejected"), std::string::npos) << text;
    }
  }
}

TEST_F(TcpConnectionTest, AnIdleConnectionRefusesQuietly) {
  Testing::CapturedLog log;
  const std::uint8_t byte = 1;
  EXPECT_FALSE(connection->Send(RawPacket(FourCC("PING"))));
  EXPECT_FALSE(connection->SendRaw(&byte, 1, false));
  EXPECT_FALSE(connection->SendRaw(&byte, 0, false));
  EXPECT_FALSE(connection->SendRaw(nullptr, 1, false));
  EXPECT_FALSE(connection->BeginReceiving());
  EXPECT_FALSE(connection->IsOpen());
  EXPECT_EQ(connection->PeerPublicKeySha256(), Sha256Digest{});
  EXPECT_EQ(connection->LocalPublicKeySha256(), Sha256Digest{});
  connection->Close();
  connection->Close();
  EXPECT_EQ(listener->Errors(), std::vector<std::string>{});
  EXPECT_EQ(log.Text().find("tcp connection closed"), std::string::npos);
  EXPECT_FALSE(connection->Start(INVALID_SOCKET, "::1", 1, true));
}

// Only the time a touch records: that a touch racing a later one cannot lower the value takes
// two threads in the same moment, which no deterministic test arranges.
TEST_F(TcpConnectionTest, LastActivityIsUnsetUntilATouchRecordsTheTime) {
  EXPECT_EQ(connection->LastActivity(), std::chrono::steady_clock::time_point{});
  const auto before = std::chrono::steady_clock::now();
  connection->TouchActivity();
  const auto first = connection->LastActivity();
  EXPECT_GE(first, before);
  connection->TouchActivity();
  EXPECT_GE(connection->LastActivity(), first);
}

TEST(TcpConnectionClock, AnInjectedClockGivesTheActivityTimeAndNeverMovesItBack) {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::seconds(500));
  auto clocked = std::make_shared<TcpConnection>(nullptr, [now] { return *now; });
  clocked->TouchActivity();
  EXPECT_EQ(clocked->LastActivity(), *now);
  *now -= std::chrono::seconds(1);
  clocked->TouchActivity();
  EXPECT_EQ(clocked->LastActivity(), *now + std::chrono::seconds(1));
}

}  // namespace
}  // namespace Quillbay::Network
