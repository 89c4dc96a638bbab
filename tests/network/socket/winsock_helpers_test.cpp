#include "network/socket/winsock_helpers.h"

#include <gtest/gtest.h>

#include "network/socket/socket_compat.h"

namespace Quillbay::Network {
namespace {

TEST(WinsockHelpersTest, FormatsKnownAndUnknownCodes) {
  const std::string timeout = FormatWinsockError("Failed to connect IPv6 TCP socket", WSAETIMEDOUT);
  EXPECT_EQ(timeout.rfind("Failed to connect IPv6 TCP socket: ", 0), 0u);
  // Wine has no message texts for Winsock codes, so either form may come back; neither may
  // carry the system's trailing line break.
  EXPECT_NE(timeout.back(), '\n');
  EXPECT_NE(timeout.back(), '\r');
  EXPECT_EQ(FormatWinsockError("x", 987654), "x: Winsock error 987654");
}

TEST(WinsockHelpersTest, SocketErrorsUseWinsockNumbers) {
  SetLastSocketError(WSAECONNRESET);
  EXPECT_EQ(LastSocketError(), WSAECONNRESET);
  SetLastSocketError(WSAETIMEDOUT);
  EXPECT_EQ(LastSocketError(), 10060);
}

// A refused non-blocking connect must be seen at once, not after the whole time-out.
TEST(WinsockHelpersTest, RefusedConnectIsReadyNotTimedOut) {
  ASSERT_TRUE(EnsureWinsock());
  // Bind a port, then close it so that nothing listens there.
  SOCKET probe = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(probe, INVALID_SOCKET);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  CloseSocket(probe);

  SOCKET client = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(client, INVALID_SOCKET);
  ASSERT_TRUE(SetNonBlocking(client, true));
  const int result = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (result != 0) {
    const int error = LastSocketError();
    ASSERT_TRUE(error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAECONNREFUSED)
        << error;
    if (error != WSAECONNREFUSED) {
      EXPECT_EQ(WaitForSocket(client, true, 60'000), SocketWait::kReady);
      int socketError = 0;
      socklen_t size = sizeof socketError;
      ASSERT_EQ(
          getsockopt(client, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &size),
          0);
      EXPECT_NE(socketError, 0);
    }
  } else {
    ADD_FAILURE() << "connected to a closed port";
  }
  CloseSocket(client);
}

}  // namespace
}  // namespace Quillbay::Network
