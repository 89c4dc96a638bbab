#include "components/files/protocol/file_transfer_packet.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "network/base/byte_order.h"

namespace Quillbay::Components::Files {
namespace {

namespace Type = FileTransferType;

constexpr std::uint8_t kLink = 3;

void AppendBytes(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) {
  out.insert(out.end(), data, data + size);
}

template <std::size_t N>
void AppendArray(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, N>& bytes) {
  AppendBytes(out, bytes.data(), bytes.size());
}

void AppendString(std::vector<std::uint8_t>& out, const std::string& text) {
  Network::AppendBigEndian32(out, static_cast<std::uint32_t>(text.size()));
  AppendBytes(out, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The limits that are cheaper to test before building than to find by decoding the result;
// they also keep every length that the type writes within its u32 prefix. Fields that the
// type does not carry are not looked at.
bool BreaksBuildLimits(const FileTransferPacket& p) {
  const auto tooLong = [](const std::string& s) { return s.size() > kMaxStringBytes; };
  switch (p.type) {
    case Type::kOffer:
      return p.names.size() > kMaxOfferNames ||
             std::any_of(p.names.begin(), p.names.end(), tooLong);
    case Type::kMetadata:
      return tooLong(p.text) || p.mode >= 512 || (p.kind == kLink && tooLong(p.linkTarget));
    case Type::kData:
      return p.data.size() > kMaxChunkBytes;
    case Type::kAckSkipped:
      return p.skipped.size() > kMaxEntries;
    case Type::kError:
    case Type::kResult:
      return tooLong(p.text);
    default:
      return false;
  }
}

void AppendBody(const FileTransferPacket& p, std::vector<std::uint8_t>& out) {
  using Network::AppendBigEndian16;
  using Network::AppendBigEndian32;
  using Network::AppendBigEndian64;
  switch (p.type) {
    case Type::kCapabilities:
      AppendBigEndian32(out, p.capabilities);
      AppendBigEndian32(out, p.chunkSize);
      break;
    case Type::kOffer:
      out.push_back(p.operation);
      AppendBigEndian32(out, static_cast<std::uint32_t>(p.names.size()));
      for (const std::string& name : p.names) AppendString(out, name);
      break;
    case Type::kRevoke:
    case Type::kCancel:
      AppendBigEndian16(out, p.code);
      break;
    case Type::kReady:
      AppendBigEndian16(out, p.endpoint);
      AppendArray(out, p.token);
      AppendBigEndian32(out, p.count);
      AppendBigEndian64(out, p.size);
      break;
    case Type::kOpen:
      AppendArray(out, p.token);
      break;
    case Type::kMetadata:
      AppendBigEndian32(out, p.entry);
      out.push_back(p.kind);
      AppendString(out, p.text);
      AppendBigEndian64(out, p.size);
      AppendBigEndian32(out, p.mode);
      if (p.kind == kLink) {
        AppendString(out, p.linkTarget);
        out.push_back(p.targetKind);
      }
      break;
    case Type::kData:
      AppendBigEndian32(out, p.entry);
      AppendBigEndian64(out, p.offset);
      AppendBigEndian32(out, static_cast<std::uint32_t>(p.data.size()));
      AppendBytes(out, p.data.data(), p.data.size());
      break;
    case Type::kEnd:
      AppendBigEndian32(out, p.entry);
      AppendBigEndian64(out, p.size);
      AppendArray(out, p.token);
      break;
    case Type::kAck:
    case Type::kDone:
      AppendBigEndian32(out, p.count);
      AppendBigEndian64(out, p.size);
      break;
    case Type::kAckSkipped:
      AppendBigEndian32(out, p.count);
      AppendBigEndian64(out, p.size);
      AppendBigEndian32(out, static_cast<std::uint32_t>(p.skipped.size()));
      for (const std::uint32_t skippedEntry : p.skipped) AppendBigEndian32(out, skippedEntry);
      break;
    case Type::kError:
      AppendBigEndian16(out, p.code);
      AppendBigEndian32(out, p.entry);
      AppendString(out, p.text);
      break;
    case Type::kResult:
      out.push_back(p.status);
      AppendBigEndian16(out, p.code);
      AppendBigEndian32(out, p.resultCount);
      AppendString(out, p.text);
      break;
    default:  // FHOL and FREQ have no body.
      break;
  }
}

}  // namespace

bool FileTransferPacket::IsKnownType(std::uint32_t type) {
  switch (type) {
    case Type::kCapabilities:
    case Type::kOffer:
    case Type::kRevoke:
    case Type::kRequest:
    case Type::kReady:
    case Type::kOpen:
    case Type::kMetadata:
    case Type::kData:
    case Type::kEnd:
    case Type::kDone:
    case Type::kHold:
    case Type::kAck:
    case Type::kAckSkipped:
    case Type::kResult:
    case Type::kCancel:
    case Type::kError:
      return true;
    default:
      return false;
  }
}

std::uint32_t FileTransferPacket::MaxFrameSize(std::uint32_t type) {
  return type == Type::kData ? kMaxDataFrameBytes : kMaxControlFrameBytes;
}

bool FileTransferPacket::TravelsOnControlChannel(std::uint32_t type) {
  return type != Type::kOpen && type != Type::kMetadata && type != Type::kData &&
         type != Type::kEnd && type != Type::kDone;
}

std::vector<std::uint8_t> FileTransferPacket::Encode(const FileTransferPacket& packet) {
  std::vector<std::uint8_t> payload;
  FileTransferPacket check;
  if (!Encode(packet, payload, check)) return {};
  return payload;
}

bool FileTransferPacket::AppendDataHead(const FileTransferPacket& ids, std::uint32_t entry,
                                        std::uint64_t offset, std::size_t length,
                                        std::vector<std::uint8_t>& out) {
  // Decode's rules for FDAT, so that no other check of the frame is needed.
  if (entry < 1 || entry > kMaxEntries || length < 1 || length > kMaxChunkBytes ||
      offset > std::numeric_limits<std::uint64_t>::max() - length) {
    return false;
  }
  out.push_back(kFileTransferProtocolVersion);
  AppendArray(out, ids.sessionId);
  AppendArray(out, ids.offerId);
  AppendArray(out, ids.transferId);
  Network::AppendBigEndian32(out, entry);
  Network::AppendBigEndian64(out, offset);
  Network::AppendBigEndian32(out, static_cast<std::uint32_t>(length));
  return true;
}

bool FileTransferPacket::Encode(const FileTransferPacket& packet,
                                std::vector<std::uint8_t>& payload, FileTransferPacket& check) {
  payload.clear();
  if (!IsKnownType(packet.type) || BreaksBuildLimits(packet)) return false;
  try {
    // Room for the header and any fixed-size body; only FDAT carries its data.
    payload.reserve(kFileTransferHeaderBytes + 64 +
                    (packet.type == Type::kData ? packet.data.size() : 0));
    payload.push_back(kFileTransferProtocolVersion);
    AppendArray(payload, packet.sessionId);
    AppendArray(payload, packet.offerId);
    AppendArray(payload, packet.transferId);
    AppendBody(packet, payload);
    // Whatever leaves here must pass the peer's decoder, so every rule is checked by it.
    if (CheckPayload(packet.type, payload, check) == nullptr) return true;
  } catch (const std::exception&) {
  }
  payload.clear();
  return false;
}

}  // namespace Quillbay::Components::Files
