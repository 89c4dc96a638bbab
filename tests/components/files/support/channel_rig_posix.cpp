#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "network/socket/winsock_helpers.h"
#include "network/tls/tls_identity.h"
#include "tests/components/files/support/channel_rig.h"

namespace Quillbay::Components::Files::Testing {

Sha256Digest OwnIdentityKey() {
  std::string error;
  EXPECT_TRUE(Network::EnsureTlsIdentity(error)) << error;
  return Network::TlsIdentityKeySha256().value_or(Sha256Digest{});
}

ChannelPair ConnectChannels(std::chrono::milliseconds serverLimit) {
  ChannelPair pair{FileTransferChannel(serverLimit), FileTransferChannel(), FileTransferChannel()};
  const Sha256Digest key = OwnIdentityKey();
  const Result<std::uint16_t> port = pair.listener.Listen();
  if (!port.value) {
    ADD_FAILURE() << port.error->message;
    return pair;
  }
  const std::atomic<bool> cancel{false};
  std::optional<Result<FileTransferChannel>> accepted;
  std::thread acceptor([&] {
    accepted.emplace(pair.listener.Accept(
        "::1", cancel, std::chrono::steady_clock::now() + kChannelHangGuard, key));
  });
  const Result<void> connected = pair.client.Connect("::1", *port.value, cancel, key);
  acceptor.join();
  EXPECT_FALSE(connected.error) << connected.error->message;
  if (accepted->value) {
    pair.server = std::move(*accepted->value);
  } else {
    ADD_FAILURE() << accepted->error->message;
  }
  return pair;
}

RawTlsPeer::RawTlsPeer(std::uint16_t port) : socket(Network::Testing::Connect(port)) {
  const auto guardMs = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kChannelHangGuard).count());
  Network::SetReceiveTimeoutMs(socket.Get(), guardMs);
  Network::SetSendTimeoutMs(socket.Get(), guardMs);
}

bool RawTlsPeer::Handshake() {
  std::string error;
  const bool done = socket.Valid() && tls.Handshake(socket.Get(), false, error);
  EXPECT_TRUE(done) << error;
  return done;
}

bool RawTlsPeer::Write(const std::vector<std::uint8_t>& bytes) {
  std::string error;
  const bool written = tls.Send(bytes.data(), bytes.size(), error, {}, {});
  EXPECT_TRUE(written) << error;
  return written;
}

}  // namespace Quillbay::Components::Files::Testing
