// TcpConnection over a slow link with a short queue: two network namespaces on a veth pair, the
// server's side limited by tc to 2 Mbit/s with 400 ms of queue, the link of a home router
// upstream or of weak Wi-Fi. Needs root; skips otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "network/framing/four_cc.h"
#include "network/tcp/tcp_connection.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/netns_link.h"
#include "tests/network/support/recording_connection_listener.h"
#include "tests/network/support/tls_test_identity.h"

namespace Quillbay::Network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Quillbay::Testing::EnterNetworkNamespace;
using Quillbay::Testing::NetnsLink;
using Quillbay::Testing::RunCommand;
using Testing::RecordingConnectionListener;

// IPv6 link-local text of a side's interface.
std::string LinkLocalOf(const NetnsLink& link, int side) {
  std::string text;
  FILE* pipe = popen(("ip -n " + link.Namespace(side) + " -6 -o addr show dev " +
                      link.Interface(side) + " scope link")
                         .c_str(),
                     "r");
  if (pipe == nullptr) return text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  const std::size_t at = text.find("fe80::");
  return at == std::string::npos ? std::string() : text.substr(at, text.find('/', at) - at);
}

// Regression: a send waited 200 ms at most. On a slow link with a short queue a lost segment
// holds the cumulative acknowledgement back for a round trip (half a second behind a full
// queue) while the peer takes data all along, and the send was given up: a peer on weak Wi-Fi
// lost its session in the first second of a large item. The limit is now 200 ms without the
// peer taking anything.
TEST(TcpConnectionSlowLinkTest, APeerThatKeepsTakingDataOnALossySlowLinkIsSentToWhole) {
  NetnsLink link;
  if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  ASSERT_TRUE(RunCommand("ip netns exec " + link.Namespace(0) + " tc qdisc add dev " +
                         link.Interface(0) + " root tbf rate 2mbit burst 32kb latency 400ms"));
  Testing::UseTestTlsIdentity();
  const auto serverEvents = std::make_shared<RecordingConnectionListener>();
  const auto clientEvents = std::make_shared<RecordingConnectionListener>();
  const auto server = std::make_shared<TcpConnection>(nullptr);
  const auto client = std::make_shared<TcpConnection>(nullptr);
  server->SetListener(serverEvents);
  client->SetListener(clientEvents);
  const std::string serverAddress = LinkLocalOf(link, 0) + "%" + link.Interface(1);
  ASSERT_FALSE(serverAddress.empty());

  // Each end is made on a thread inside its namespace; its receive thread starts there too.
  bool started = false;
  bool connected = false;
  {
    std::promise<std::uint16_t> port;
    std::thread serverSide([&] {
      if (!EnterNetworkNamespace(link.Namespace(0))) return port.set_value(0);
      Testing::Listener listener(1, true);
      port.set_value(listener.Port());
      Testing::ScopedSocket accepted = listener.Accept();
      started = accepted.Valid() && server->Start(accepted.Get(), "peer", 1, true);
      if (started) accepted.Release();
      started = started && server->BeginReceiving();
    });
    const std::uint16_t serverPort = port.get_future().get();
    std::thread clientSide([&] {
      connected = serverPort != 0 && EnterNetworkNamespace(link.Namespace(1)) &&
                  client->Connect(serverAddress, serverPort, 5000, 0) && client->BeginReceiving();
    });
    clientSide.join();
    serverSide.join();
  }
  ASSERT_TRUE(connected);
  ASSERT_TRUE(started);

  const Bytes large(4 << 20, 9);  // Sixteen seconds of the link.
  EXPECT_TRUE(server->Send(RawPacket(FourCC("BULK"), Bytes(large))));
  EXPECT_EQ(serverEvents->Errors(), std::vector<std::string>{});
  ASSERT_TRUE(clientEvents->WaitForFrames(1));
  EXPECT_EQ(clientEvents->Frames()[0].payload, large);
  server->Close();
  client->Close();
}

}  // namespace
}  // namespace Quillbay::Network
