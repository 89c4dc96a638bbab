#include "network/framing/packet.h"

#include <cstring>
#include <limits>

#include "network/base/byte_order.h"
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
  std::vector<std::uint8_t> payload;
  SerializePayload(payload);
  const std::optional<std::uint32_t> length = FrameLengthFor(payload.size());
  if (!length) return {};
  std::vector<std::uint8_t> frame(*length);
  WriteBigEndian32(frame.data(), *length);
  WriteBigEndian32(frame.data() + 4, type);
  if (!payload.empty())
    std::memcpy(frame.data() + kFrameHeaderSize, payload.data(), payload.size());
  return frame;
}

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

}  // namespace Quillbay::Network
