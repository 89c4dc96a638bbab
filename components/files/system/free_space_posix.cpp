// Host build: fstatvfs on the open folder (an O_PATH descriptor will do), so that the volume
// asked is the one of the folder that was checked, whatever its path leads to meanwhile.
#include <sys/statvfs.h>

#include <cerrno>

#include "components/files/handles/host_files_posix.h"
#include "components/files/system/free_space.h"

namespace Quillbay::Components::Files {

Result<std::uint64_t> QueryFreeSpace(const std::wstring&, const UniqueHandle& folder,
                                     const char* label) {
  struct statvfs facts {};
  if (fstatvfs(Descriptor(folder), &facts) != 0) return MakeErrnoError(label, errno);
  return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
}

}  // namespace Quillbay::Components::Files
