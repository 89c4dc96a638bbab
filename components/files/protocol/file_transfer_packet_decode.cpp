// Decoding and checking of file-transfer payloads. Every value read from the peer is checked
// before it sizes an allocation or indexes anything.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <string_view>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"
#include "components/files/protocol/relative_path.h"
#include "network/base/byte_order.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

namespace Type = FileTransferType;

// The first failing rule, or nullptr when every rule held.
using Failure = const char*;

constexpr Failure kTruncated = "truncated field or invalid UTF-8 string";

// Reads fields in place from a payload; a read past the end fails and moves nothing.
class PayloadReader {
 public:
  PayloadReader(const std::vector<std::uint8_t>& payload, std::size_t position)
      : payload(payload), position(position) {}

  std::size_t Remaining() const { return payload.size() - position; }

  bool U8(std::uint8_t& out) {
    const std::uint8_t* at = Take(1);
    if (at != nullptr) out = *at;
    return at != nullptr;
  }
  bool U16(std::uint16_t& out) {
    const std::uint8_t* at = Take(2);
    if (at != nullptr) out = Network::ReadBigEndian16(at);
    return at != nullptr;
  }
  bool U32(std::uint32_t& out) {
    const std::uint8_t* at = Take(4);
    if (at != nullptr) out = Network::ReadBigEndian32(at);
    return at != nullptr;
  }
  bool U64(std::uint64_t& out) {
    const std::uint8_t* at = Take(8);
    if (at != nullptr) out = Network::ReadBigEndian64(at);
    return at != nullptr;
  }
  template <std::size_t N>
  bool Array(std::array<std::uint8_t, N>& out) {
    const std::uint8_t* at = Take(N);
    if (at != nullptr) std::memcpy(out.data(), at, N);
    return at != nullptr;
  }
  bool Bytes(std::size_t size, std::vector<std::uint8_t>& out) {
    const std::uint8_t* at = Take(size);
    if (at != nullptr) out.assign(at, at + size);
    return at != nullptr;
  }
  // The next `size` bytes where they lie, not copied.
  bool View(std::size_t size, std::span<const std::uint8_t>& out) {
    const std::uint8_t* at = Take(size);
    if (at != nullptr) out = {at, size};
    return at != nullptr;
  }

  // A u32 length and that many bytes of well-formed UTF-8, at most kMaxStringBytes, without
  // NUL (it would cut the name short in the Windows API) and without a leading byte-order
  // mark (it would make two different byte strings show as the same name).
  bool String(std::string& out) {
    std::uint32_t length = 0;
    if (!U32(length) || length > kMaxStringBytes || length > Remaining()) return false;
    const auto* begin = reinterpret_cast<const char*>(payload.data() + position);
    const std::string_view text(begin, length);
    if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) return false;
    out.assign(text);
    if (!IsValidUtf8(out)) return false;
    position += length;
    return true;
  }

 private:
  const std::uint8_t* Take(std::size_t size) {
    if (size > Remaining()) return nullptr;
    const std::uint8_t* at = payload.data() + position;
    position += size;
    return at;
  }

  const std::vector<std::uint8_t>& payload;
  std::size_t position;
};

bool IsEntry(std::uint32_t entry) { return entry >= 1 && entry <= kMaxEntries; }

Failure CheckIds(std::uint32_t type, const FileTransferPacket& p) {
  if (type == Type::kCapabilities) {
    const bool ok = !IsZeroId(p.sessionId) && IsZeroId(p.offerId) && IsZeroId(p.transferId);
    return ok ? nullptr : "FCAP ids are invalid";
  }
  if (IsZeroId(p.offerId)) return "zero offer id";
  if (type == Type::kOffer || type == Type::kRevoke) {
    return IsZeroId(p.transferId) ? nullptr : "offer packet has transfer id";
  }
  // An error may answer an offer rather than a transfer, so it may carry no transfer id.
  if (type == Type::kError) return nullptr;
  return IsZeroId(p.transferId) ? "zero transfer id" : nullptr;
}

Failure ReadCapabilities(PayloadReader& r, FileTransferPacket& p) {
  if (!r.U32(p.capabilities) || !r.U32(p.chunkSize)) return kTruncated;
  const bool ok = p.capabilities == kFileTransferCapabilities && p.chunkSize >= 1 &&
                  p.chunkSize <= kMaxChunkBytes;
  return ok ? nullptr : "FCAP capabilities or chunk invalid";
}

Failure ReadOffer(PayloadReader& r, FileTransferPacket& p) {
  std::uint32_t nameCount = 0;
  if (!r.U8(p.operation) || !r.U32(nameCount)) return kTruncated;
  if (p.operation > 1 || nameCount < 1 || nameCount > kMaxOfferNames) {
    return "FOFR operation or count invalid";
  }
  // Each name takes at least its 4-byte length, so a lying count cannot make us reserve more
  // than the payload could hold.
  p.names.reserve(std::min<std::size_t>(nameCount, r.Remaining() / 4));
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    std::string name;
    if (!r.String(name)) return kTruncated;
    if (name.find('/') != std::string::npos || !IsValidRelativePath(name)) {
      return "FOFR name invalid";
    }
    p.names.push_back(std::move(name));
  }
  p.count = nameCount;
  return nullptr;
}

Failure ReadReason(PayloadReader& r, FileTransferPacket& p, std::uint16_t highest,
                   Failure invalid) {
  if (!r.U16(p.code)) return kTruncated;
  return p.code >= 1 && p.code <= highest ? nullptr : invalid;
}

Failure ReadReady(PayloadReader& r, FileTransferPacket& p) {
  if (!r.U16(p.endpoint) || !r.Array(p.token) || !r.U32(p.count) || !r.U64(p.size)) {
    return kTruncated;
  }
  const bool ok = p.endpoint != 0 && IsNonZeroToken(p.token) && IsEntry(p.count);
  return ok ? nullptr : "FRDY endpoint, token or count invalid";
}

Failure ReadOpen(PayloadReader& r, FileTransferPacket& p) {
  if (!r.Array(p.token)) return kTruncated;
  return IsNonZeroToken(p.token) ? nullptr : "FOPN token invalid";
}

Failure ReadMetadata(PayloadReader& r, FileTransferPacket& p) {
  constexpr std::uint8_t kFile = 1, kDirectory = 2, kLink = 3;
  if (!r.U32(p.entry) || !r.U8(p.kind) || !r.String(p.text) || !r.U64(p.size) || !r.U32(p.mode)) {
    return kTruncated;
  }
  if (p.kind == kLink && (!r.String(p.linkTarget) || !r.U8(p.targetKind))) return kTruncated;
  const bool kindAndSize =
      p.kind == kFile || ((p.kind == kDirectory || p.kind == kLink) && p.size == 0);
  const bool link = p.kind != kLink || ((p.targetKind == 1 || p.targetKind == 2) &&
                                        ResolveLinkTarget(p.text, p.linkTarget).has_value());
  const bool ok =
      IsEntry(p.entry) && IsValidRelativePath(p.text) && kindAndSize && p.mode < 512 && link;
  return ok ? nullptr : "FMET entry, path, kind, size, mode, link target or target kind invalid";
}

// With `view`, the data is shown there instead of copied into the record.
Failure ReadData(PayloadReader& r, FileTransferPacket& p, std::span<const std::uint8_t>* view) {
  std::uint32_t length = 0;
  if (!r.U32(p.entry) || !r.U64(p.offset) || !r.U32(length)) return kTruncated;
  const bool ok = IsEntry(p.entry) && length >= 1 && length <= kMaxChunkBytes &&
                  length <= r.Remaining() &&
                  p.offset <= std::numeric_limits<std::uint64_t>::max() - length;
  if (!ok) return "FDAT entry, offset or length invalid";
  const bool read = view != nullptr ? r.View(length, *view) : r.Bytes(length, p.data);
  return read ? nullptr : kTruncated;
}

Failure ReadEnd(PayloadReader& r, FileTransferPacket& p) {
  if (!r.U32(p.entry) || !r.U64(p.size) || !r.Array(p.token)) return kTruncated;
  return IsEntry(p.entry) ? nullptr : "FEND entry invalid";
}

Failure ReadTotals(PayloadReader& r, FileTransferPacket& p) {
  if (!r.U32(p.count) || !r.U64(p.size)) return kTruncated;
  return IsEntry(p.count) ? nullptr : "packet count invalid";
}

Failure ReadAckSkipped(PayloadReader& r, FileTransferPacket& p) {
  std::uint32_t skippedCount = 0;
  if (!r.U32(p.count) || !r.U64(p.size) || !r.U32(skippedCount)) return kTruncated;
  if (!IsEntry(p.count) || skippedCount < 1 || skippedCount > p.count) return "FAK2 count invalid";
  p.skipped.reserve(std::min<std::size_t>(skippedCount, r.Remaining() / 4));
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < skippedCount; ++i) {
    std::uint32_t skippedEntry = 0;
    if (!r.U32(skippedEntry)) return kTruncated;
    if (skippedEntry <= previous || skippedEntry > p.count) return "FAK2 skipped entry invalid";
    p.skipped.push_back(skippedEntry);
    previous = skippedEntry;
  }
  return nullptr;
}

Failure ReadError(PayloadReader& r, FileTransferPacket& p) {
  if (!r.U16(p.code) || !r.U32(p.entry) || !r.String(p.text)) return kTruncated;
  const bool ok = p.code >= 1 && p.code <= ErrorCode::kReserved && p.entry <= kMaxEntries;
  return ok ? nullptr : "FERR fields invalid";
}

Failure ReadResult(PayloadReader& r, FileTransferPacket& p) {
  if (!r.U8(p.status) || !r.U16(p.code) || !r.U32(p.resultCount) || !r.String(p.text)) {
    return kTruncated;
  }
  // A completed transfer carries no error code and an incomplete Cut always does; nothing is
  // deleted after a Copy.
  const bool completed = p.status == 0 || p.status == 1;
  const bool ok = p.status <= 3 && p.code <= ErrorCode::kReserved && p.resultCount <= kMaxEntries &&
                  (p.code == 0) == completed && (p.status != 0 || p.resultCount == 0);
  return ok ? nullptr : "FRES status invalid";
}

Failure ReadBody(std::uint32_t type, PayloadReader& r, FileTransferPacket& p,
                 std::span<const std::uint8_t>* dataView) {
  switch (type) {
    case Type::kHold:
    case Type::kRequest:
      return nullptr;
    case Type::kCapabilities:
      return ReadCapabilities(r, p);
    case Type::kOffer:
      return ReadOffer(r, p);
    case Type::kRevoke:
      return ReadReason(r, p, 2, "FRVK reason invalid");
    case Type::kCancel:
      return ReadReason(r, p, 3, "FCAN reason invalid");
    case Type::kReady:
      return ReadReady(r, p);
    case Type::kOpen:
      return ReadOpen(r, p);
    case Type::kMetadata:
      return ReadMetadata(r, p);
    case Type::kData:
      return ReadData(r, p, dataView);
    case Type::kEnd:
      return ReadEnd(r, p);
    case Type::kAck:
    case Type::kDone:
      return ReadTotals(r, p);
    case Type::kAckSkipped:
      return ReadAckSkipped(r, p);
    case Type::kError:
      return ReadError(r, p);
    case Type::kResult:
      return ReadResult(r, p);
    default:
      return "unknown packet type";
  }
}

Failure DecodeInto(std::uint32_t type, const std::vector<std::uint8_t>& payload,
                   FileTransferPacket& p, std::span<const std::uint8_t>* dataView = nullptr) {
  if (!FileTransferPacket::IsKnownType(type)) return "unknown packet type";
  if (payload.size() < kFileTransferHeaderBytes ||
      payload.size() > FileTransferPacket::MaxFrameSize(type) - 8) {
    return "payload size outside packet limit";
  }
  if (payload[0] != kFileTransferProtocolVersion) return "unsupported protocol version";
  PayloadReader reader(payload, 1);
  reader.Array(p.sessionId);
  reader.Array(p.offerId);
  reader.Array(p.transferId);
  p.type = type;
  if (const Failure failure = CheckIds(type, p)) return failure;
  if (const Failure failure = ReadBody(type, reader, p, dataView)) return failure;
  return reader.Remaining() == 0 ? nullptr : "unexpected trailing payload";
}

}  // namespace

std::optional<FileTransferPacket> FileTransferPacket::Decode(
    std::uint32_t type, const std::vector<std::uint8_t>& payload, std::string* reason) {
  try {
    FileTransferPacket packet;
    const Failure failure = DecodeInto(type, payload, packet);
    if (failure == nullptr) return packet;
    if (reason != nullptr) *reason = failure;
  } catch (const std::exception&) {
    // Only allocation can throw here; the peer sent more than we could hold.
    try {
      if (reason != nullptr) *reason = kTruncated;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

const char* FileTransferPacket::CheckPayload(std::uint32_t type,
                                             const std::vector<std::uint8_t>& payload,
                                             FileTransferPacket& scratch) {
  std::vector<std::uint8_t> data = std::move(scratch.data);
  scratch = FileTransferPacket{};
  scratch.data = std::move(data);
  try {
    return DecodeInto(type, payload, scratch);
  } catch (const std::exception&) {
    return kTruncated;
  }
}

const char* FileTransferPacket::CheckPayloadInPlace(std::uint32_t type,
                                                    const std::vector<std::uint8_t>& payload,
                                                    FileTransferPacket& scratch,
                                                    std::span<const std::uint8_t>& data) {
  scratch = FileTransferPacket{};
  data = {};
  try {
    return DecodeInto(type, payload, scratch, &data);
  } catch (const std::exception&) {
    return kTruncated;
  }
}

}  // namespace Quillbay::Components::Files
