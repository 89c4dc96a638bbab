// Win32: GetDiskFreeSpaceExW, whose first figure already leaves out what quotas deny this user.
// It takes a folder's path, which must end in a backslash when it is a UNC path.
#include <windows.h>

#include "components/files/handles/file_system_error.h"
#include "components/files/system/extended_path.h"
#include "components/files/system/free_space.h"

namespace Quillbay::Components::Files {

Result<std::uint64_t> QueryFreeSpace(const std::wstring& path, const UniqueHandle&,
                                     const char* label) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(ExtendedLengthFolder(path).c_str(), &available, nullptr, nullptr)) {
    return MakeLastFileSystemError(label);
  }
  return std::uint64_t{available.QuadPart};
}

}  // namespace Quillbay::Components::Files
