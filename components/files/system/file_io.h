#pragma once
// Reading and writing through an open handle, and creating the files and folders the engine
// writes into. Both creators fail rather than open what is already there.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// Moves the file position to `offset` bytes from the start; fails with the Windows error
// "seek".
Result<void> SeekFile(const UniqueHandle& file, std::uint64_t offset);

// Reads at most buffer.size() bytes from the file position on; 0 at the end of the file.
// Fails with `label` and the Windows error.
Result<std::size_t> ReadFileSome(const UniqueHandle& file, std::span<std::uint8_t> buffer,
                                 const char* label);

// Writes all of `bytes` at the file position. A failed write is `label` with the Windows
// error; a write that stops short without one is `label` with ERROR_HANDLE_DISK_FULL (39, code
// 7), the only reason a disk file takes less than it was given.
Result<void> WriteFileAll(const UniqueHandle& file, std::span<const std::uint8_t> bytes,
                          const char* label);

// Puts everything written to the file on the disk before returning; `label` and the Windows
// error on failure.
Result<void> FlushFile(const UniqueHandle& file, const char* label);

// Marks the item at `path` hidden; false when that failed. The host build has nothing to do:
// names beginning with "." are hidden there already.
bool SetHiddenAttribute(const std::wstring& path);

// Creates the file `path`, open for reading, writing and deleting and shared with readers
// only. An existing name fails with `label` and ERROR_FILE_EXISTS (code 6).
Result<UniqueHandle> CreateNewFile(const std::wstring& path, const char* label);

// Creates the folder `path`; an existing name fails with `label` and ERROR_ALREADY_EXISTS.
Result<void> CreateNewDirectory(const std::wstring& path, const char* label);

}  // namespace Quillbay::Components::Files
