// Win32: the last error is GetLastError.
#include <windows.h>

#include "components/files/handles/file_system_error.h"

namespace Quillbay::Components::Files {

std::uint32_t LastFileSystemError() noexcept { return GetLastError(); }

}  // namespace Quillbay::Components::Files
