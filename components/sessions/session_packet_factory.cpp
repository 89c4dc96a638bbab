#include "components/sessions/session_packet_factory.h"

#include "components/files/protocol/file_transfer_packet.h"

namespace Quillbay::Components {
namespace {

class SessionPacketFactory : public Network::PacketFactory {
 public:
  std::uint64_t MaxFrameLength(std::uint32_t type) const override {
    if (Files::FileTransferPacket::IsKnownType(type)) {
      return Files::FileTransferPacket::MaxFrameSize(type);
    }
    return kMaxSessionFrameLength;
  }
};

}  // namespace

std::shared_ptr<Network::PacketFactory> MakeSessionPacketFactory() {
  return std::make_shared<SessionPacketFactory>();
}

}  // namespace Quillbay::Components
