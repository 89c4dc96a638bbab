#include "network/framing/packet.h"

#include <limits>
#include <typeinfo>

#include "network/framing/frame_header.h"

namespace Quillbay::Network {

std::optional<std::uint32_t> FrameLengthFor(std::size_t payloadSize) {
  if (payloadSize > std::numeric_limits<std::uint32_t>::max() - kFrameHeaderSize)
    return std::nullopt;
  return static_cast<std::uint32_t>(payloadSize + kFrameHeaderSize);
}

void Packet::SerializePayload(std::vector<std::uint8_t>& out) const { out.clear(); }

bool Packet::DeserializePayload(const std::uint8_t* data, std::size_t size) {
  return data != nullptr || size == 0;
}

bool Packet::Deserialize(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr && size > 0) return false;
  return DeserializePayload(data, size);
}

std::vector<std::uint8_t> Packet::Encode() const {
  std::vector<std::uint8_t> scratch;
  const std::span<const std::uint8_t> payload = PayloadOf(*this, scratch);
  const std::optional<std::uint32_t> length = FrameLengthFor(payload.size());
  if (!length) return {};
  const auto header = EncodeFrameHeader(*length, type);
  std::vector<std::uint8_t> frame;
  frame.reserve(*length);
  frame.insert(frame.end(), header.begin(), header.end());
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

RawPacket::~RawPacket() {
  if (auto home = recycler.lock()) home->Give(std::move(payload));
}

void RawPacket::ReturnPayloadTo(std::weak_ptr<PayloadRecycler> home) { recycler = std::move(home); }

void RawPacket::SerializePayload(std::vector<std::uint8_t>& out) const {
  if (&out != &payload) out = payload;
}

bool RawPacket::DeserializePayload(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr && size > 0) return false;
  if (size == 0) {
    payload.clear();
  } else {
    payload.assign(data, data + size);
  }
  return true;
}

std::span<const std::uint8_t> PayloadOf(const Packet& packet, std::vector<std::uint8_t>& scratch) {
  // Exactly a RawPacket: a class derived from it may write its payload another way.
  if (typeid(packet) == typeid(RawPacket)) return static_cast<const RawPacket&>(packet).Payload();
  packet.SerializePayload(scratch);
  return scratch;
}

}  // namespace Quillbay::Network
