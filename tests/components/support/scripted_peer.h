#pragma once
// A peer that says exactly what a test scripts, frame by frame, over a real TLS connection to
// a PeerNetwork on loopback, and records every frame it receives. Host build only.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/sessions/session_packet_factory.h"
#include "components/sessions/session_packets.h"
#include "network/base/byte_order.h"
#include "network/framing/packet.h"
#include "network/tcp/tcp_connection.h"
#include "tests/network/support/recording_connection_listener.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components::Testing {

using Bytes = std::vector<std::uint8_t>;

// A "CLIP" payload: the sequence, the kind, the data.
inline Bytes ClipPayload(std::uint32_t sequence, std::uint8_t kind, const std::string& data) {
  Bytes payload;
  Network::AppendBigEndian32(payload, sequence);
  payload.push_back(kind);
  payload.insert(payload.end(), data.begin(), data.end());
  return payload;
}

class ScriptedPeer {
 public:
  ScriptedPeer() {
    Network::Testing::UseTestTlsIdentity();
    connection->SetListener(events);
  }
  ~ScriptedPeer() { connection->Close(); }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // A scripted peer takes any frame the other side sends, of any size, at any time.
  bool Connect(std::uint16_t port) {
    if (!connection->Connect("::1", port, 5000, 0)) return false;
    connection->Trust();
    return connection->BeginReceiving();
  }
  bool Send(std::uint32_t type, Bytes payload) {
    return connection->Send(Network::RawPacket(type, std::move(payload)));
  }
  // Bytes as they are, framed or not.
  bool SendRaw(const std::uint8_t* data, std::size_t size) {
    return connection->SendRaw(data, size, false);
  }
  bool SendHello(const std::string& id, const std::string& name = "Scripted") {
    return Send(SessionPacketType::kHello, BuildHello(id, name));
  }

  // The payload of the `nth` frame of `type` (from 1), once it has come.
  std::optional<Bytes> WaitFrame(std::uint32_t type, std::size_t nth = 1) {
    std::optional<Bytes> found;
    Quillbay::Testing::WaitUntil([&] {
      std::size_t seen = 0;
      for (const Network::Testing::ReceivedFrame& frame : events->Frames()) {
        if (frame.type == type && ++seen == nth) found = frame.payload;
      }
      return found.has_value() || Closed();
    });
    return found;
  }
  // The types of every frame received so far, in order.
  std::vector<std::uint32_t> Types() const {
    std::vector<std::uint32_t> types;
    for (const Network::Testing::ReceivedFrame& frame : events->Frames()) {
      types.push_back(frame.type);
    }
    return types;
  }
  std::size_t Count(std::uint32_t type) const {
    std::size_t count = 0;
    for (const Network::Testing::ReceivedFrame& frame : events->Frames()) {
      count += frame.type == type ? 1 : 0;
    }
    return count;
  }
  bool Closed() const { return events->Disconnected() > 0 || !events->Errors().empty(); }
  bool WaitClosed() const {
    return Quillbay::Testing::WaitUntil([&] { return Closed(); });
  }

  // How far Reach goes.
  enum class Phase { kBeforeHello, kPairing, kPaired, kActive };

  // Connects as the initiator with device id `id` and goes as far as `phase`: the other
  // side's Hello has come (before Hello); this side's Hello is sent (pairing); both sides
  // accepted, which needs a peer that accepts by itself (paired); the state handshake is
  // done (active).
  ::testing::AssertionResult Reach(std::uint16_t port, Phase phase, const std::string& id) {
    if (phase == Phase::kActive) {
      return PairAndActivate(port, id) ? ::testing::AssertionSuccess()
                                       : ::testing::AssertionFailure() << "not active";
    }
    if (!Connect(port) || !WaitFrame(SessionPacketType::kHello)) {
      return ::testing::AssertionFailure() << "no Hello from the other side";
    }
    if (phase == Phase::kBeforeHello) return ::testing::AssertionSuccess();
    if (!SendHello(id)) return ::testing::AssertionFailure() << "Hello not sent";
    if (phase == Phase::kPairing) return ::testing::AssertionSuccess();
    if (!Send(SessionPacketType::kPairing, BuildPairingAnswer(true)) ||
        WaitFrame(SessionPacketType::kPairing) != BuildPairingAnswer(true)) {
      return ::testing::AssertionFailure() << "not paired";
    }
    return ::testing::AssertionSuccess();
  }

  // Hello, pairing accepted on both sides, and the state handshake, as the initiator: the
  // session is active on the other side once this is true.
  bool PairAndActivate(std::uint16_t port, const std::string& id) {
    return Connect(port) && SendHello(id) &&
           Send(SessionPacketType::kPairing, BuildPairingAnswer(true)) &&
           WaitFrame(SessionPacketType::kPairing) == BuildPairingAnswer(true) &&
           Send(SessionPacketType::kRequestState, {}) &&
           WaitFrame(SessionPacketType::kState).has_value();
  }

 private:
  const std::shared_ptr<Network::Testing::RecordingConnectionListener> events =
      std::make_shared<Network::Testing::RecordingConnectionListener>();
  const std::shared_ptr<Network::TcpConnection> connection =
      std::make_shared<Network::TcpConnection>(MakeSessionPacketFactory());
};

}  // namespace Quillbay::Components::Testing
