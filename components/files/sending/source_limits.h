#pragma once
// The sender's limits and its small arithmetic, as pure steps both builds test: how many items
// a selection may hold, how deep and how large a manifest may grow, the chunk to send next and
// the permission bits an entry carries.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

inline constexpr std::size_t kMaxSourceItems = 1024;
// A selected item is depth 1; each folder level below it adds one.
inline constexpr std::uint32_t kMaxSourceDepth = 128;
inline constexpr std::chrono::seconds kSourceScanTimeLimit{120};

// 13 "invalid source selection" for no item, more than kMaxSourceItems, or a session that
// already holds a manifest.
Result<void> CheckSourceSelection(std::size_t sourceCount, std::size_t existingEntries);

// 13 "source entry/depth quota exceeded" when kMaxEntries entries exist already or `depth` is
// beyond kMaxSourceDepth.
Result<void> CheckEntryQuota(std::size_t existingEntries, std::uint32_t depth);

// Adds `size` to `total`; 13 "source size overflow" (and `total` unchanged) past 64 bits.
Result<void> AddSourceBytes(std::uint64_t& total, std::uint64_t size);

// 11 "invalid sender state" for a chunk size outside 1..kMaxChunkBytes or no entries.
Result<void> CheckSenderState(std::uint32_t chunkSize, std::size_t entryCount);

// The bytes of the chunk that starts at `offset` of a file of `size` bytes (offset < size).
std::uint32_t NextChunkBytes(std::uint64_t size, std::uint64_t offset, std::uint32_t chunkSize);

// Permission bits of an entry of `kind` with the FileAttribute bits `attributes`: 0644 for a
// file and 0755 for a folder, each without its write bits when read-only; 0777 for a link.
std::uint32_t EntryMode(std::uint8_t kind, std::uint32_t attributes);

// A link's target kind: 2 (folder) when the link itself carries the folder attribute, else 1.
std::uint8_t LinkTargetKind(std::uint32_t attributes);

}  // namespace Quillbay::Components::Files
