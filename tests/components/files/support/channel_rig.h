#pragma once
// Host build: file channels over the IPv6 loopback for the channel and sender tests. Both ends
// run in this process under its one TLS identity, so the expected key of either is that key.
// The windows build has no TLS server under Wine; its side is tested across builds instead.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "components/files/channel/file_transfer_channel.h"
#include "network/base/sha256.h"
#include "network/tls/tls_socket.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Components::Files::Testing {

// Hang guard for waits that succeed at once when the code is right.
inline constexpr std::chrono::seconds kChannelHangGuard{20};

// This process's identity key, loaded first when needed (the test identity of
// UseTestTlsIdentity).
Sha256Digest OwnIdentityKey();

struct ChannelPair {
  FileTransferChannel listener;  // Still listening.
  FileTransferChannel server;    // From Accept.
  FileTransferChannel client;    // Connected.
};

// Listens, accepts from "::1" on a thread and connects to it, both with the own key; the
// server's channel gets `serverLimit`. A test failure and empty channels when either end fails.
ChannelPair ConnectChannels(std::chrono::milliseconds serverLimit = kFileChannelOperationLimit);

// A peer that speaks TLS but not the channel's framing: connects to [::1]:port, runs the
// client handshake (while the test's channel accepts) and writes whatever bytes a test wants.
class RawTlsPeer {
 public:
  explicit RawTlsPeer(std::uint16_t port);
  // Runs the handshake; true when it went through.
  bool Handshake();
  bool Write(const std::vector<std::uint8_t>& bytes);
  void Close() { socket.Close(); }

 private:
  Network::Testing::ScopedSocket socket;
  Network::TlsSocket tls;
};

}  // namespace Quillbay::Components::Files::Testing
