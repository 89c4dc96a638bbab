#pragma once
// Reading through an open handle, and creating the files and folders the engine writes into.
// Both creators fail rather than open what is already there.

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

// Creates the file `path`, open for reading, writing and deleting and shared with readers
// only. An existing name fails with `label` and ERROR_FILE_EXISTS (code 6).
Result<UniqueHandle> CreateNewFile(const std::wstring& path, const char* label);

// Creates the folder `path`; an existing name fails with `label` and ERROR_ALREADY_EXISTS.
Result<void> CreateNewDirectory(const std::wstring& path, const char* label);

}  // namespace Quillbay::Components::Files
