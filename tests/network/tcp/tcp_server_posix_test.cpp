// The TCP server against TLS peers that stall or trickle their handshake. Host build only: a
// TLS server cannot run under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tcp/tcp_server.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/netns_loopback.h"
#include "tests/network/support/recording_server_listener.h"
#include "tests/network/support/stalled_tls_client.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Quillbay::Testing::WaitUntil;
using Testing::StalledTlsClient;

constexpr char kInstance[] = "peer-a";

class TcpServerHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override { Testing::UseTestTlsIdentity(); }

  void StartServer(TcpServerOptions options = {}) {
    server = std::make_unique<TcpServer>(nullptr, std::move(options));
    server->SetListener(events);
    ASSERT_TRUE(server->Start(0, kInstance));
  }

  // A fresh peer's probe, answered only when a task could take it.
  bool ProbeAnswered() {
    Testing::ScopedSocket client = Testing::Connect(server->TcpPort());
    const Bytes answer = EncodeProbeFrame(kProbeResponseType, 9, kInstance);
    return client.Valid() &&
           SendProbeBytes(client.Get(), EncodeProbeFrame(kProbeRequestType, 9, kInstance)) &&
           Testing::ReceiveUntilClosed(client.Get()) == answer;
  }

  std::shared_ptr<Testing::RecordingServerListener> events =
      std::make_shared<Testing::RecordingServerListener>();
  std::unique_ptr<TcpServer> server;
};

TEST_F(TcpServerHandshakeTest, SixteenStalledHandshakesTurnTheNextPeerAwayUntilOneEnds) {
  TcpServerOptions options;
  options.maxTasksPerAddress = TcpServer::kMaxTasks;  // All sixteen from [::1].
  StartServer(std::move(options));
  std::vector<std::unique_ptr<StalledTlsClient>> stalled;
  for (std::size_t i = 0; i < TcpServer::kMaxTasks; ++i) {
    stalled.push_back(std::make_unique<StalledTlsClient>(server->TcpPort()));
    ASSERT_TRUE(stalled.back()->ServerAnswered()) << "handshake " << i << " under way";
  }
  EXPECT_FALSE(ProbeAnswered()) << "the seventeenth socket is closed at once";

  stalled.front()->Close();  // Its handshake fails, and its task ends.
  EXPECT_TRUE(WaitUntil([&] { return ProbeAnswered(); })) << "served again once a task is free";
  EXPECT_EQ(events->Accepted().size(), 0u);
}

TEST_F(TcpServerHandshakeTest, OneAddressHoldsAtMostFourHandshakes) {
  StartServer();
  Testing::CapturedLog log;
  std::vector<std::unique_ptr<StalledTlsClient>> stalled;
  for (int i = 0; i < 4; ++i) {
    stalled.push_back(std::make_unique<StalledTlsClient>(server->TcpPort()));
    ASSERT_TRUE(stalled.back()->ServerAnswered()) << "handshake " << i << " under way";
  }
  for (int i = 0; i < 3; ++i) {
    StalledTlsClient refused(server->TcpPort());
    EXPECT_TRUE(refused.ServerClosed()) << "socket " << 5 + i << " is closed at once";
  }
  EXPECT_FALSE(ProbeAnswered()) << "a probe from that address too";

  stalled.front()->Close();  // Its handshake fails, and its task ends.
  EXPECT_TRUE(WaitUntil([&] { return ProbeAnswered(); })) << "served again once it holds three";
  const std::string lines = log.Text();
  const auto refusalLines = [&] {
    std::size_t count = 0;
    for (auto at = lines.find("tcp server refused connection"); at != std::string::npos;
         at = lines.find("tcp server refused connection", at + 1)) {
      ++count;
    }
    return count;
  }();
  EXPECT_EQ(refusalLines, 1u) << "a burst of refusals is logged once\n" << lines;
  EXPECT_NE(lines.find("[WARN] tcp server refused connection endpoint=[::1]:"), std::string::npos)
      << lines;
  EXPECT_EQ(events->Accepted().size(), 0u);
}

// The fault this guards: sixteen sockets from one host that never finish their handshakes held
// every slot for the whole deadline, and every real peer was turned away meanwhile.
TEST_F(TcpServerHandshakeTest, APeerFromAnotherAddressIsServedWhileOneAddressStalls) {
  const std::string stalling = "fd51:7c3a::a";
  const std::string peer = "fd51:7c3a::b";
  const Quillbay::Testing::NetnsLoopback host({stalling, peer});
  if (!host.Ready()) GTEST_SKIP() << "needs two source addresses: " << host.Error();
  server = std::make_unique<TcpServer>(nullptr);
  server->SetListener(events);
  bool started = false;
  ASSERT_TRUE(host.Run([&] { started = server->Start(0, kInstance); }));
  ASSERT_TRUE(started);

  std::vector<std::unique_ptr<StalledTlsClient>> stalled;
  std::vector<bool> answered;
  ASSERT_TRUE(host.Run([&] {
    for (std::size_t i = 0; i < TcpServer::kMaxTasks; ++i) {
      stalled.push_back(std::make_unique<StalledTlsClient>(server->TcpPort(), stalling));
      answered.push_back(stalled.back()->ServerAnswered());
    }
  }));
  std::vector<bool> expected(TcpServer::kMaxTasks, false);
  std::fill_n(expected.begin(), 4, true);
  EXPECT_EQ(answered, expected) << "four handshakes under way, the other sockets closed at once";

  auto client = std::make_shared<TcpConnection>(nullptr);
  bool connected = false;
  ASSERT_TRUE(host.Run([&] { connected = client->Connect(peer, server->TcpPort(), 10'000, 0); }));
  EXPECT_TRUE(connected) << "the handshake completes while the four still stall";
  EXPECT_TRUE(WaitUntil([&] { return events->Accepted().size() == 1; }));
  client->Close();
}

TEST_F(TcpServerHandshakeTest, AHandshakeThatTricklesEndsAtItsDeadline) {
  TcpServerOptions options;
  options.handshakeDeadline = std::chrono::milliseconds(300);
  StartServer(std::move(options));
  Testing::ScopedSocket client = Testing::Connect(server->TcpPort());
  ASSERT_TRUE(client.Valid());
  // A handshake record announcing 16 KiB, then a byte at a time: every read of the server gets
  // something long before its per-read time-out, so only a deadline for the whole can end it.
  ASSERT_TRUE(SendProbeBytes(client.Get(), Bytes{0x16, 0x03, 0x01, 0x40, 0x00}));
  constexpr int kMostBytes = 200;  // 10 s at one byte per 50 ms.
  int trickled = 0;
  bool closed = false;
  while (!closed && trickled < kMostBytes) {
    const char zero = 0;
    send(client.Get(), &zero, 1, MSG_NOSIGNAL);
    ++trickled;
    if (WaitForSocket(client.Get(), false, 50) == SocketWait::kReady) {
      char byte = 0;
      closed = recv(client.Get(), &byte, 1, 0) < 1;
    }
  }
  EXPECT_TRUE(closed) << "still open after " << trickled << " bytes";
  EXPECT_TRUE(ProbeAnswered());
}

TEST_F(TcpServerHandshakeTest, StopEndsAStalledHandshakeAtOnce) {
  TcpServerOptions options;
  // Far beyond the hang guard below: a Stop that waits for the deadline fails the test.
  options.handshakeDeadline = std::chrono::seconds(60);
  StartServer(std::move(options));
  StalledTlsClient client(server->TcpPort());
  ASSERT_TRUE(client.ServerAnswered());

  std::atomic<bool> stopped = false;
  std::thread stopping([&] {
    server->Stop();
    stopped = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return stopped.load(); }, std::chrono::seconds(10)));
  stopping.join();
  EXPECT_TRUE(client.ServerClosed());
  EXPECT_EQ(events->Accepted().size(), 0u);
}

TEST_F(TcpServerHandshakeTest, APortInUseIsReportedAndLeavesTheServerStopped) {
  StartServer();
  TcpServer second(nullptr);
  second.SetListener(events);
  EXPECT_FALSE(second.Start(server->TcpPort(), kInstance));
  EXPECT_EQ(second.TcpPort(), 0);
  EXPECT_EQ(events->Errors(), std::vector<std::string>{FormatWinsockError(
                                  "Failed to bind IPv6 TCP server", WSAEADDRINUSE)});
  EXPECT_TRUE(ProbeAnswered()) << "the first server is untouched";
}

}  // namespace
}  // namespace Quillbay::Network
