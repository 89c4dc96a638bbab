#include "components/files/receiving/data_checks.h"

namespace Quillbay::Components::Files {

Result<void> CheckDataPacket(const FileTransferPacket& packet, const FileTransferPacket& ready,
                             std::uint32_t expectedType) {
  if (packet.type != expectedType || packet.sessionId != ready.sessionId ||
      packet.offerId != ready.offerId || packet.transferId != ready.transferId) {
    return Error(ErrorCode::kProtocolViolation, "unexpected data packet or transfer ID");
  }
  return {};
}

Result<void> CheckDataChunk(const FileTransferPacket& data, std::span<const std::uint8_t> bytes,
                            std::uint32_t entry, std::uint64_t received, std::uint64_t fileSize,
                            std::uint32_t chunkSize) {
  const std::uint64_t length = bytes.size();
  if (data.entry != entry || data.offset != received || length > chunkSize || received > fileSize ||
      length > fileSize - received) {
    return Error(ErrorCode::kProtocolViolation, "invalid data offset or length");
  }
  return {};
}

Result<void> CheckFileEnd(const FileTransferPacket& end, std::uint32_t entry,
                          std::uint64_t fileSize, const Sha256Digest& digest) {
  if (end.entry != entry || end.size != fileSize || end.token != digest) {
    return Error(ErrorCode::kSizeOrHashMismatch, "file size/hash mismatch");
  }
  return {};
}

Result<void> CheckDone(const FileTransferPacket& done, std::uint64_t entryCount,
                       std::uint64_t totalBytes) {
  if (done.count != entryCount || done.size != totalBytes) {
    return Error(ErrorCode::kProtocolViolation, "DONE totals mismatch");
  }
  return {};
}

Result<void> CheckDestinationSpace(std::uint64_t totalBytes, std::uint64_t freeBytes) {
  if (totalBytes > freeBytes) {
    return Error(ErrorCode::kInsufficientSpace, "insufficient destination space");
  }
  return {};
}

}  // namespace Quillbay::Components::Files
