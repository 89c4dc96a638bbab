#include "components/sessions/session_packets.h"

#include "components/stores/peer_device_id.h"
#include "network/base/byte_order.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

constexpr std::size_t kHelloHeaderBytes = 5;
constexpr std::size_t kStateBytes = 6;
constexpr std::size_t kHeartbeatBytes = 4;
constexpr std::uint8_t kAccept = 1, kReject = 0;
constexpr std::uint8_t kUserDisconnect = 1;

}  // namespace

std::string IgnoredSyncRequestText(std::size_t payloadBytes) {
  return "ignored invalid Clipboard Sync Request payloadBytes=" + std::to_string(payloadBytes);
}

std::string InvalidFileTransferText(std::uint32_t type, std::size_t payloadBytes,
                                    const std::string& reason) {
  return "invalid FileTransfer packet=" + Network::FourCCText(type) +
         " payloadBytes=" + std::to_string(payloadBytes) + " reason=\"" +
         (reason.empty() ? std::string("receiver unavailable") : reason) + "\"";
}

std::vector<std::uint8_t> BuildHello(const std::string& id, const std::string& nameUtf8) {
  if (id.empty() || id.size() > kMaxHelloIdBytes || nameUtf8.empty() ||
      nameUtf8.size() > kMaxHelloNameBytes) {
    return {};
  }
  std::vector<std::uint8_t> out;
  out.reserve(kHelloHeaderBytes + id.size() + nameUtf8.size());
  out.push_back(kSessionPacketVersion);
  Network::AppendBigEndian16(out, static_cast<std::uint16_t>(id.size()));
  Network::AppendBigEndian16(out, static_cast<std::uint16_t>(nameUtf8.size()));
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), nameUtf8.begin(), nameUtf8.end());
  return out;
}

std::optional<DeviceHello> ParseHello(const std::vector<std::uint8_t>& payload,
                                      const std::string& localDeviceId) {
  if (payload.size() < kHelloHeaderBytes || payload[0] != kSessionPacketVersion) {
    return std::nullopt;
  }
  const std::size_t idBytes = Network::ReadBigEndian16(payload.data() + 1);
  const std::size_t nameBytes = Network::ReadBigEndian16(payload.data() + 3);
  if (idBytes < 1 || idBytes > kMaxHelloIdBytes || nameBytes < 1 ||
      nameBytes > kMaxHelloNameBytes || payload.size() != kHelloHeaderBytes + idBytes + nameBytes) {
    return std::nullopt;
  }
  const auto* text = reinterpret_cast<const char*>(payload.data()) + kHelloHeaderBytes;
  DeviceHello hello{std::string(text, idBytes), Utf8ToWide(std::string(text + idBytes, nameBytes))};
  if (hello.name.empty() || !IsAcceptablePeerDeviceId(hello.id) || hello.id == localDeviceId) {
    return std::nullopt;
  }
  return hello;
}

std::vector<std::uint8_t> BuildPairingAnswer(bool accept) {
  return {kSessionPacketVersion, accept ? kAccept : kReject};
}

std::optional<bool> ParsePairingAnswer(const std::vector<std::uint8_t>& payload) {
  if (payload.size() != 2 || payload[0] != kSessionPacketVersion ||
      (payload[1] != kAccept && payload[1] != kReject)) {
    return std::nullopt;
  }
  return payload[1] == kAccept;
}

bool IsValidRequestState(const std::vector<std::uint8_t>& payload) { return payload.empty(); }

std::vector<std::uint8_t> BuildState(std::uint32_t sequence, std::uint8_t kind) {
  if (kind > kMaxStateKind) return {};
  std::vector<std::uint8_t> out{kSessionPacketVersion};
  Network::AppendBigEndian32(out, sequence);
  out.push_back(kind);
  return out;
}

std::optional<SessionState> ParseState(const std::vector<std::uint8_t>& payload) {
  if (payload.size() != kStateBytes || payload[0] != kSessionPacketVersion ||
      payload[5] > kMaxStateKind) {
    return std::nullopt;
  }
  return SessionState{Network::ReadBigEndian32(payload.data() + 1), payload[5]};
}

bool IsValidSyncRequest(const std::vector<std::uint8_t>& payload) {
  return payload.size() == 1 && payload[0] == kSessionPacketVersion;
}

std::vector<std::uint8_t> BuildDisconnect() { return {kSessionPacketVersion, kUserDisconnect}; }

bool IsValidDisconnect(const std::vector<std::uint8_t>& payload) {
  return payload == BuildDisconnect();
}

std::vector<std::uint8_t> BuildHeartbeat(std::uint32_t pingId) {
  std::vector<std::uint8_t> out;
  Network::AppendBigEndian32(out, pingId);
  return out;
}

std::optional<std::uint32_t> ParseHeartbeatId(const std::vector<std::uint8_t>& payload) {
  if (payload.size() != kHeartbeatBytes) return std::nullopt;
  return Network::ReadBigEndian32(payload.data());
}

}  // namespace Quillbay::Components
