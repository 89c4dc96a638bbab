#include "components/sessions/session_packet_factory.h"

#include "components/files/protocol/file_transfer_packet.h"
#include "components/sessions/session_packets.h"
#include "network/framing/frame_header.h"

namespace Quillbay::Components {
namespace {

// Whole frames, header included, at the largest their payloads can be.
constexpr std::uint64_t Frame(std::uint64_t payloadBytes) {
  return Network::kFrameHeaderSize + payloadBytes;
}
constexpr std::uint64_t kLargestHello = Frame(5 + kMaxHelloIdBytes + kMaxHelloNameBytes);

class SessionPacketFactory : public Network::PacketFactory {
 public:
  std::uint64_t MaxFrameLength(std::uint32_t type) const override {
    if (Files::FileTransferPacket::IsKnownType(type)) {
      return Files::FileTransferPacket::MaxFrameSize(type);
    }
    return kMaxSessionFrameLength;
  }

  // Before the pairing completes a peer has only the handshake to say: each of its packets
  // within the largest size its payload can have. Any other packet is refused by the session
  // for its phase anyway, with its own reason, as long as it is no larger than a Hello.
  std::uint64_t MaxFrameLengthBeforeTrust(std::uint32_t type) const override {
    switch (type) {
      case SessionPacketType::kPairing:
      case SessionPacketType::kDisconnect:
        return Frame(2);
      case SessionPacketType::kRequestState:
        return Frame(0);
      case SessionPacketType::kState:
        return Frame(6);
      case SessionPacketType::kPing:
      case SessionPacketType::kPong:
        return Frame(4);
      default:
        return kLargestHello;
    }
  }
};

}  // namespace

std::shared_ptr<Network::PacketFactory> MakeSessionPacketFactory() {
  return std::make_shared<SessionPacketFactory>();
}

}  // namespace Quillbay::Components
