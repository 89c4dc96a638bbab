#include "network/framing/packet_factory.h"

#include "network/framing/frame_header.h"

namespace Quillbay::Network {

std::uint64_t PacketFactory::MaxFrameLength(std::uint32_t) const { return kMaxFrameLength; }

std::unique_ptr<Packet> PacketFactory::Create(std::uint32_t type, const std::uint8_t* data,
                                              std::size_t size) {
  Creator creator;
  {
    std::lock_guard lock(mutex);
    if (auto found = creators.find(type); found != creators.end()) creator = found->second;
  }
  std::unique_ptr<Packet> packet = creator ? creator() : std::make_unique<RawPacket>(type);
  if (!packet || !packet->Deserialize(data, size)) return nullptr;
  packet->SetType(type);
  return packet;
}

}  // namespace Quillbay::Network
