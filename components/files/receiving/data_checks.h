#pragma once
// The receiver's checks of the data packets that follow the manifest. Each is a pure step: the
// receive reads a packet and asks the check before it acts on it.

#include <cstdint>
#include <span>

#include "components/files/hashing/sha256.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// `packet` has `expectedType` and the session, offer and transfer ids of `ready`; otherwise
// 11 "unexpected data packet or transfer ID".
Result<void> CheckDataPacket(const FileTransferPacket& packet, const FileTransferPacket& ready,
                             std::uint32_t expectedType);

// An FDAT, whose chunk is `bytes` (its `data`, or where it was received), continues file
// `entry` (of `fileSize` bytes, `received` so far) where it stands, with at most `chunkSize`
// bytes and no more than are missing; otherwise 11 "invalid data offset or length".
Result<void> CheckDataChunk(const FileTransferPacket& data, std::span<const std::uint8_t> bytes,
                            std::uint32_t entry, std::uint64_t received, std::uint64_t fileSize,
                            std::uint32_t chunkSize);

// An FEND names file `entry`, its `fileSize` and the `digest` of what arrived; otherwise
// 9 "file size/hash mismatch".
Result<void> CheckFileEnd(const FileTransferPacket& end, std::uint32_t entry,
                          std::uint64_t fileSize, const Sha256Digest& digest);

// FDON repeats the manifest's entry count and total bytes; otherwise 11 "DONE totals
// mismatch".
Result<void> CheckDone(const FileTransferPacket& done, std::uint64_t entryCount,
                       std::uint64_t totalBytes);

// The whole transfer fits in `freeBytes`; otherwise 7 "insufficient destination space".
Result<void> CheckDestinationSpace(std::uint64_t totalBytes, std::uint64_t freeBytes);

}  // namespace Quillbay::Components::Files
