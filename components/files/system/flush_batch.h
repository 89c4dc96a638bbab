#pragma once
// Making many files durable with one wait instead of one wait each: the staging files of a
// receive are written without a flush each and made durable as a batch before anything of them
// is committed.

#include <cstddef>
#include <functional>
#include <span>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// Threads of FlushFileBatch's pool: flushes of small files wait mostly on the disk's write
// cache, so a few in flight share its waits.
inline constexpr std::size_t kFlushPoolThreads = 4;
// The host build flushes a batch of at most this many files file by file.
inline constexpr std::size_t kFlushEachFiles = 2 * kFlushPoolThreads;

// Puts everything written to every file of `files` (open for writing) on the disk before
// returning. The host build asks once for the whole file system that holds `folder` (syncfs,
// which also reports any write-back failure there since `folder` was opened), or for a batch
// of at most kFlushEachFiles flushes each file (fsync) from a pool of kFlushPoolThreads; the
// windows build always flushes each file (FlushFileBuffers) from that pool. Fails with `label`
// and the Windows error.
Result<void> FlushFileBatch(const UniqueHandle& folder, std::span<const UniqueHandle* const> files,
                            const char* label);

// Runs `flushOne` on every file of `files` from `threads` threads (at most one per file) and
// waits for all; the failure of the earliest file that failed, in the order of `files`.
Result<void> FlushEachInPool(std::span<const UniqueHandle* const> files, std::size_t threads,
                             const std::function<Result<void>(const UniqueHandle&)>& flushOne);

}  // namespace Quillbay::Components::Files
