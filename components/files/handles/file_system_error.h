#pragma once
// The Windows error number of the calling thread's last failed file-system call, so that both
// builds report file failures with the same numbers and codes: GetLastError in the windows
// build; in the host build errno translated to the Windows number of the same failure.

#include <cstdint>

#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

std::uint32_t LastFileSystemError() noexcept;

// MakeWin32Error(label, LastFileSystemError()).
Error MakeLastFileSystemError(const char* label);

}  // namespace Quillbay::Components::Files
