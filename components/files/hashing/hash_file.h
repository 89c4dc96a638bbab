#pragma once
// The SHA-256 of a whole file read through its handle, as a Cut re-reads each source before
// deleting it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "components/files/handles/unique_handle.h"
#include "components/files/hashing/sha256.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// Bytes read from `file` per step, and so the most HashFile holds at once.
inline constexpr std::size_t kHashReadBytes = 0x40000;

// The SHA-256 of the whole content of `file` (opened for reading), read from its start in
// steps of kHashReadBytes. Before each read, a set `cancel` fails with 12 "transfer cancelled"
// and a `deadline` already passed with 10 "hash deadline". Fails with the Windows errors
// "seek" and "hash read" and the errors of Sha256.
Result<Sha256Digest> HashFile(const UniqueHandle& file, const std::atomic<bool>& cancel,
                              std::chrono::steady_clock::time_point deadline);
// The same with the deadline asked anew before each read (`expired` true fails with 10 "hash
// deadline") and `afterRead` told of each read's bytes: for a limit on the time without
// progress rather than on the whole.
Result<Sha256Digest> HashFile(const UniqueHandle& file, const std::atomic<bool>& cancel,
                              const std::function<bool()>& expired,
                              const std::function<void(std::size_t bytes)>& afterRead);

}  // namespace Quillbay::Components::Files
