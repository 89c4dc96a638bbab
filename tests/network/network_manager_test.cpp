// NetworkManager paths that need no TLS server of our own, so they run on both builds. Two
// managers with live TLS connections are tested on the host in network_manager_posix_test.cpp,
// and across the builds in tls_interop_posix_test.cpp.
#include "network/network_manager.h"

#include <gtest/gtest.h>

#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/recording_network_listener.h"
#include "tests/network/support/tls_test_identity.h"

namespace Quillbay::Network {
namespace {

using Kind = Testing::NetworkEvent::Kind;

class NetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Testing::UseTestTlsIdentity();
    manager.SetListener(events);
  }

  std::shared_ptr<Testing::RecordingNetworkListener> events =
      std::make_shared<Testing::RecordingNetworkListener>();
  NetworkManager manager{nullptr};
};

TEST_F(NetworkManagerTest, InitializeStartsTheServerOnlyWhenAskedAndRestartsIt) {
  Testing::CapturedLog log;
  ASSERT_TRUE(manager.Initialize({"peer-a", 0, true}));
  const std::uint16_t port = manager.TcpPort();
  ASSERT_NE(port, 0);
  Testing::ScopedSocket prober = Testing::Connect(port);
  ASSERT_TRUE(SendProbeBytes(prober.Get(), EncodeProbeFrame(kProbeRequestType, 5, "peer-a")));
  EXPECT_EQ(Testing::ReceiveUntilClosed(prober.Get()),
            EncodeProbeFrame(kProbeResponseType, 5, "peer-a"))
      << "the server answers for the manager's instance id";

  ASSERT_TRUE(manager.Initialize({"peer-a", 0, false}));
  EXPECT_EQ(manager.TcpPort(), 0) << "the restart stopped the server and started none";
  manager.Stop();
  EXPECT_EQ(events->Events().size(), 0u);

  const std::string text = log.Text();
  for (const std::string& line : std::vector<std::string>{
           "initialize network discoveryInstanceId=peer-a listenTcp=YES tcpPort=0",
           "tcp server listening endpoint=[::]:" + std::to_string(port), "network ready",
           "initialize network discoveryInstanceId=peer-a listenTcp=NO tcpPort=0",
           "network closing connections count=0", "network stopped"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_F(NetworkManagerTest, AFailedConnectGivesNullAfterTheConnectionsReport) {
  ASSERT_TRUE(manager.Initialize({"peer-a", 0, false}));
  const std::uint16_t port = Testing::UnusedPort();
  const std::string endpoint = "[::1]:" + std::to_string(port);
  Testing::CapturedLog log;
  EXPECT_EQ(manager.Connect("::1", port, 0), nullptr);
  manager.Stop();

  const std::string refused =
      FormatWinsockError("Failed to connect IPv6 TCP socket", WSAECONNREFUSED);
  const auto recorded = events->Events();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].kind, Kind::kError);
  EXPECT_EQ(recorded[0].message, refused);
  const std::string text = log.Text();
  const auto begin = text.find("connect begin endpoint=" + endpoint + " interfaceIndex=0");
  const auto error = text.find("tcp error endpoint=" + endpoint + " message=\"" + refused + "\"");
  const auto failed = text.find("connect failed endpoint=" + endpoint);
  ASSERT_NE(begin, std::string::npos) << text;
  ASSERT_NE(error, std::string::npos) << text;
  ASSERT_NE(failed, std::string::npos) << text;
  EXPECT_LT(begin, error);
  EXPECT_LT(error, failed) << "the connection's report comes before the failure line";
  EXPECT_NE(text.find("network closing connections count=0"), std::string::npos)
      << "nothing joined the live list";
}

}  // namespace
}  // namespace Quillbay::Network
