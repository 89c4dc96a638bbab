// The TCP server's paths that need no TLS server of our own, so they run on both builds (a TLS
// server cannot run under Wine). Handshakes against the server are tested on the host in
// tcp_server_posix_test.cpp.
#include "network/tcp/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/recording_server_listener.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Quillbay::Testing::WaitUntil;

constexpr char kInstance[] = "quillbay-clipboard-0123456789abcdef0123456789abcdef";
constexpr std::uint64_t kNonce = 0x0102030405060708u;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Sends `bytes` to the server and gives back everything it answers before it closes.
Bytes Exchange(std::uint16_t port, const Bytes& bytes) {
  Testing::ScopedSocket client = Testing::Connect(port);
  if (!client.Valid()) return {0xEE};  // Never a real answer.
  if (!bytes.empty()) SendProbeBytes(client.Get(), bytes);
  return Testing::ReceiveUntilClosed(client.Get());
}

Bytes ProbeRequest(const std::string& instanceId) {
  return EncodeProbeFrame(kProbeRequestType, kNonce, instanceId);
}

Bytes ProbeAnswer(const std::string& instanceId) {
  return EncodeProbeFrame(kProbeResponseType, kNonce, instanceId);
}

class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Testing::UseTestTlsIdentity(); }

  void StartServer(TcpServerOptions options = {}, const std::string& instanceId = kInstance) {
    server = std::make_unique<TcpServer>(nullptr, std::move(options));
    server->SetListener(events);
    ASSERT_TRUE(server->Start(0, instanceId));
    ASSERT_NE(server->TcpPort(), 0);
  }

  bool ProbeAnswered() {
    return Exchange(server->TcpPort(), ProbeRequest(kInstance)) == ProbeAnswer(kInstance);
  }

  std::shared_ptr<Testing::RecordingServerListener> events =
      std::make_shared<Testing::RecordingServerListener>();
  std::unique_ptr<TcpServer> server;
};

TEST_F(TcpServerTest, StartsOnAFreePortRestartsAndStopsOnce) {
  Testing::CapturedLog log;
  TcpServer idle(nullptr);
  idle.Stop();
  idle.Stop();
  EXPECT_EQ(idle.TcpPort(), 0);

  StartServer();
  const std::uint16_t first = server->TcpPort();
  ASSERT_TRUE(server->Start(0, kInstance));
  const std::uint16_t second = server->TcpPort();
  EXPECT_NE(second, 0);
  EXPECT_TRUE(ProbeAnswered()) << "the restarted server serves";
  server->Stop();
  server->Stop();
  EXPECT_EQ(server->TcpPort(), 0);
  EXPECT_EQ(events->Errors(), std::vector<std::string>{});

  const std::string text = log.Text();
  EXPECT_EQ(Occurrences(text, "tcp server start requested port=0"), 2u) << text;
  EXPECT_NE(text.find("tcp server listening endpoint=[::]:" + std::to_string(first)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("tcp server listening endpoint=[::]:" + std::to_string(second)),
            std::string::npos)
      << text;
  EXPECT_EQ(Occurrences(text, "tcp server stopped"), 2u) << "once per run, never when idle";
  EXPECT_EQ(Occurrences(text, "tcp accept thread started"), 2u) << text;
  EXPECT_EQ(Occurrences(text, "tcp accept thread stopped"), 2u) << text;
}

TEST_F(TcpServerTest, SortsEachPeerByItsFirstByte) {
  struct Case {
    const char* why;
    std::string localId;
    Bytes sent;
    Bytes answer;
  };
  const Case cases[] = {
      {"a probe for this instance", kInstance, ProbeRequest(kInstance), ProbeAnswer(kInstance)},
      {"a probe for another instance", kInstance, ProbeRequest("someone-else"), {}},
      {"a probe while the local id is unknown", "", ProbeRequest(kInstance), {}},
      {"a first byte that is neither TLS nor a probe", kInstance, Bytes{0x47, 0x45, 0x54}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StartServer({}, c.localId);
    EXPECT_EQ(Exchange(server->TcpPort(), c.sent), c.answer);
  }
  EXPECT_EQ(events->Accepted().size(), 0u);
  EXPECT_EQ(events->Errors(), std::vector<std::string>{}) << "a peer's input is no server error";
}

TEST_F(TcpServerTest, ASilentPeerIsClosedAfterOneSecond) {
  StartServer();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange(server->TcpPort(), {}), Bytes{});
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900))
      << "closed before its second was up";
  EXPECT_TRUE(ProbeAnswered());
}

TEST_F(TcpServerTest, AFailingAcceptBacksOffInsteadOfSpinning) {
  std::atomic<int> calls = 0;
  TcpServerOptions options;
  // After the second failure in a row the loop must wait this long; only Stop ends the wait.
  options.acceptFailures.firstDelay = std::chrono::hours(1);
  options.acceptForTesting = [&](SocketHandle) {
    ++calls;
    SetLastSocketError(WSAEMFILE);
    return kInvalidSocketHandle;
  };
  Testing::CapturedLog log;
  StartServer(std::move(options));
  ASSERT_TRUE(WaitUntil([&] { return calls >= 2; }));
  server->Stop();
  EXPECT_EQ(calls, 2) << "a lone failure is retried at once, a second one waits";
  EXPECT_EQ(events->Errors(),
            std::vector<std::string>{FormatWinsockError("IPv6 TCP accept failed", WSAEMFILE)})
      << "reported once";
  const std::string text = log.Text();
  EXPECT_EQ(Occurrences(text, "[ERROR] tcp server error message=\"IPv6 TCP accept failed: "), 1u)
      << text;
}

TEST_F(TcpServerTest, APersistentAcceptFailureStillLetsLaterPeersIn) {
  constexpr int kFailures = 30;
  std::atomic<int> calls = 0;
  TcpServerOptions options;
  options.acceptFailures.firstDelay = std::chrono::milliseconds(1);
  options.acceptFailures.maxDelay = std::chrono::milliseconds(2);
  options.acceptForTesting = [&](SocketHandle listenSocket) -> SocketHandle {
    if (++calls <= kFailures) {
      SetLastSocketError(WSAENOBUFS);
      return kInvalidSocketHandle;
    }
    return accept(listenSocket, nullptr, nullptr);
  };
  StartServer(std::move(options));
  EXPECT_TRUE(ProbeAnswered());
  EXPECT_GT(calls, kFailures);
  EXPECT_EQ(events->Errors(),
            std::vector<std::string>{FormatWinsockError("IPv6 TCP accept failed", WSAENOBUFS)})
      << "one report for the whole run within a minute";
}

TEST_F(TcpServerTest, ATaskThatCannotStartTurnsAwayOnlyItsPeer) {
  std::atomic<int> launches = 0;
  TcpServerOptions options;
  options.launchTaskForTesting = [&](std::function<void()> task) {
    if (++launches == 1) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::async(std::launch::async, std::move(task));
  };
  StartServer(std::move(options));
  EXPECT_EQ(Exchange(server->TcpPort(), ProbeRequest(kInstance)), Bytes{})
      << "closed, not left hanging";
  EXPECT_TRUE(ProbeAnswered()) << "the server went on";
  const std::vector<std::string> errors = events->Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Failed to start IPv6 TCP connection task: ", 0), 0u) << errors[0];
}

}  // namespace
}  // namespace Quillbay::Network
