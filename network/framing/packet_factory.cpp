#include "network/framing/packet_factory.h"

#include "network/framing/frame_header.h"

namespace Quillbay::Network {

std::uint64_t PacketFactory::MaxFrameLength(std::uint32_t) const { return kMaxFrameLength; }

std::uint64_t PacketFactory::MaxFrameLengthBeforeTrust(std::uint32_t type) const {
  return MaxFrameLength(type);
}

std::unique_ptr<Packet> PacketFactory::Create(std::uint32_t type,
                                              std::vector<std::uint8_t>&& payload) {
  Creator creator;
  {
    std::lock_guard lock(mutex);
    if (auto found = creators.find(type); found != creators.end()) creator = found->second;
  }
  std::unique_ptr<Packet> packet;
  if (!creator) {
    packet = std::make_unique<RawPacket>(type, std::move(payload));
  } else {
    packet = creator();
    if (packet && !packet->Deserialize(payload.data(), payload.size())) packet.reset();
  }
  if (packet) packet->SetType(type);
  return packet;
}

std::unique_ptr<Packet> PacketFactory::Create(std::uint32_t type, const std::uint8_t* data,
                                              std::size_t size) {
  if (data == nullptr && size > 0) return nullptr;
  return Create(type, std::vector<std::uint8_t>(data, data + size));
}

}  // namespace Quillbay::Network
