#include "components/files/sending/source_limits.h"

#include <algorithm>
#include <limits>

#include "components/files/handles/file_attributes.h"
#include "components/files/protocol/file_transfer_packet.h"

namespace Quillbay::Components::Files {

Result<void> CheckSourceSelection(std::size_t sourceCount, std::size_t existingEntries) {
  if (existingEntries != 0 || sourceCount == 0 || sourceCount > kMaxSourceItems) {
    return Error(ErrorCode::kLimitExceeded, "invalid source selection");
  }
  return {};
}

Result<void> CheckEntryQuota(std::size_t existingEntries, std::uint32_t depth) {
  if (existingEntries >= kMaxEntries || depth > kMaxSourceDepth) {
    return Error(ErrorCode::kLimitExceeded, "source entry/depth quota exceeded");
  }
  return {};
}

Result<void> AddSourceBytes(std::uint64_t& total, std::uint64_t size) {
  if (size > std::numeric_limits<std::uint64_t>::max() - total) {
    return Error(ErrorCode::kLimitExceeded, "source size overflow");
  }
  total += size;
  return {};
}

Result<void> CheckSenderState(std::uint32_t chunkSize, std::size_t entryCount) {
  if (chunkSize < 1 || chunkSize > kMaxChunkBytes || entryCount == 0) {
    return Error(ErrorCode::kProtocolViolation, "invalid sender state");
  }
  return {};
}

std::uint32_t NextChunkBytes(std::uint64_t size, std::uint64_t offset, std::uint32_t chunkSize) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(size - offset, chunkSize));
}

std::uint32_t EntryMode(std::uint8_t kind, std::uint32_t attributes) {
  const bool readOnly = (attributes & FileAttribute::kReadOnly) != 0;
  switch (kind) {
    case EntryKind::kDirectory:
      return readOnly ? 0555 : 0755;
    case EntryKind::kLink:
      return 0777;
    default:
      return readOnly ? 0444 : 0644;
  }
}

std::uint8_t LinkTargetKind(std::uint32_t attributes) {
  return (attributes & FileAttribute::kDirectory) != 0 ? 2 : 1;
}

}  // namespace Quillbay::Components::Files
