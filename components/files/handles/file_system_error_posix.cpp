// Host build: errno, translated to the Windows error number of the same failure.
#include <cerrno>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/host_files_posix.h"

namespace Quillbay::Components::Files {

std::uint32_t LastFileSystemError() noexcept { return Win32ErrorFromErrno(errno); }

}  // namespace Quillbay::Components::Files
