#pragma once
// Host build: a TLS 1.2 client that sends a real ClientHello and then nothing, so the server
// answers with its first flight and waits in its handshake for ours, for as long as it lets it.

#include <cstdint>
#include <string>

#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network::Testing {

class StalledTlsClient {
 public:
  // Connects to [address]:port and sends the hello.
  explicit StalledTlsClient(std::uint16_t port, const std::string& address = "::1");

  // Waits (bounded) for the server's answer: its handshake is then under way. False when the
  // server closed or sent nothing.
  bool ServerAnswered();
  // Reads until the server closes (bounded, 10 s); true when it did.
  bool ServerClosed();
  void Close() { socket.Close(); }

 private:
  ScopedSocket socket;
  bool helloSent = false;
};

}  // namespace Quillbay::Network::Testing
