#include "components/files/channel/file_channel_steps.h"

#include "components/files/protocol/file_transfer_packet.h"
#include "network/base/byte_order.h"
#include "network/framing/describe_packet.h"
#include "network/framing/frame_header.h"

namespace Quillbay::Components::Files {

Result<ChannelEndpoint> ParseChannelEndpoint(const std::string& host) {
  const Network::ScopedAddressText parts = Network::SplitScopedAddress(host);
  ChannelEndpoint endpoint;
  if (parts.hasZone) {
    // Leading digits only, as the scope of a numeric host ends there; a name is no scope.
    std::size_t digits = 0;
    while (digits < parts.zone.size() && parts.zone[digits] >= '0' && parts.zone[digits] <= '9')
      ++digits;
    const std::optional<std::uint32_t> scope =
        Network::ParseZoneIndex(parts.zone.substr(0, digits));
    if (!scope) return Error(ErrorCode::kInvalidName, "invalid IPv6 scope");
    endpoint.scopeId = *scope;
  }
  const std::optional<Network::Ipv6Bytes> address = Network::ParseIpv6Address(parts.host);
  if (!address) return Error(ErrorCode::kProtocolViolation, "invalid IPv6 peer");
  endpoint.address = *address;
  return endpoint;
}

Result<void> CheckChannelWait(const std::atomic<bool>& cancel,
                              std::chrono::steady_clock::time_point deadline,
                              std::chrono::steady_clock::time_point now) {
  if (cancel.load()) return Error(ErrorCode::kCancelled, "transfer cancelled");
  if (now >= deadline) return Error(ErrorCode::kTimedOut, "file channel timed out");
  return {};
}

Result<FileFrameHeader> CheckFileFrameHeader(const std::uint8_t* header) {
  const FileFrameHeader parsed{Network::ReadBigEndian32(header),
                               Network::ReadBigEndian32(header + 4)};
  if (!FileTransferPacket::IsKnownType(parsed.type) || parsed.length < kMinFileFrameBytes ||
      parsed.length > FileTransferPacket::MaxFrameSize(parsed.type)) {
    return Error(ErrorCode::kProtocolViolation, "invalid file frame header");
  }
  return parsed;
}

std::vector<std::uint8_t> BuildFileFrame(std::uint32_t type,
                                         const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> frame(Network::kFrameHeaderSize + payload.size());
  Network::WriteBigEndian32(frame.data(),
                            static_cast<std::uint32_t>(payload.size() + Network::kFrameHeaderSize));
  Network::WriteBigEndian32(frame.data() + 4, type);
  std::copy(payload.begin(), payload.end(), frame.begin() + Network::kFrameHeaderSize);
  return frame;
}

std::string RejectedPacketText(std::uint32_t type, const std::vector<std::uint8_t>& payload,
                               const std::string& reason) {
  return Network::DescribePacket(type, payload.data(), payload.size()) +
         " version=" + (payload.empty() ? std::string("missing") : std::to_string(payload[0])) +
         " reason=" + reason;
}

Error SocketFailure(const char* operation, int winsockError) {
  return Error(ErrorCode::kFailed,
               std::string(operation) + " error=" + std::to_string(winsockError));
}

}  // namespace Quillbay::Components::Files
