#include "network/probe/probe_message.h"

#include <utility>

#include "network/base/byte_order.h"
#include "network/base/text_encoding.h"
#include "network/framing/packet.h"

namespace Quillbay::Network {

std::vector<std::uint8_t> EncodeProbeMessage(std::uint64_t id, const std::string& instanceId) {
  if (instanceId.empty() || instanceId.size() > kMaxProbeInstanceIdBytes) return {};
  std::vector<std::uint8_t> payload;
  payload.reserve(kProbeFixedBytes + instanceId.size());
  AppendBigEndian32(payload, kProbeMagic);
  AppendBigEndian32(payload, kProbeVersion);
  AppendBigEndian32(payload, static_cast<std::uint32_t>(id >> 32));
  AppendBigEndian32(payload, static_cast<std::uint32_t>(id));
  AppendBigEndian32(payload, static_cast<std::uint32_t>(instanceId.size()));
  payload.insert(payload.end(), instanceId.begin(), instanceId.end());
  return payload;
}

bool DecodeProbeMessage(const std::uint8_t* data, std::size_t size, ProbeMessage& message) {
  if (data == nullptr || size < kProbeFixedBytes) return false;
  if (ReadBigEndian32(data) != kProbeMagic || ReadBigEndian32(data + 4) != kProbeVersion) {
    return false;
  }
  const std::uint32_t textLength = ReadBigEndian32(data + 16);
  if (textLength == 0 || textLength > kMaxProbeInstanceIdBytes ||
      size != kProbeFixedBytes + textLength) {
    return false;
  }
  std::string text(reinterpret_cast<const char*>(data + kProbeFixedBytes), textLength);
  if (!IsValidUtf8(text)) return false;
  message.id =
      (static_cast<std::uint64_t>(ReadBigEndian32(data + 8)) << 32) | ReadBigEndian32(data + 12);
  message.instanceId = std::move(text);
  return true;
}

bool DecodeProbeMessage(const std::vector<std::uint8_t>& payload, ProbeMessage& message) {
  return DecodeProbeMessage(payload.data(), payload.size(), message);
}

std::vector<std::uint8_t> EncodeProbeFrame(std::uint32_t type, std::uint64_t id,
                                           const std::string& instanceId) {
  std::vector<std::uint8_t> payload = EncodeProbeMessage(id, instanceId);
  if (payload.empty()) return {};
  return RawPacket(type, std::move(payload)).Encode();
}

}  // namespace Quillbay::Network
