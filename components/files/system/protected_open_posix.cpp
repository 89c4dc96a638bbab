// Host build: the folders of the path are opened one by one without following a link, and
// the object itself with O_NOFOLLOW, so a link anywhere in the path is refused.
#include <sys/stat.h>

#include <cerrno>

#include "components/files/handles/file_access.h"
#include "components/files/handles/host_files_posix.h"
#include "components/files/system/protected_open.h"

namespace Quillbay::Components::Files {

Result<UniqueHandle> OpenProtectedFile(const std::wstring& path, std::uint32_t access,
                                       bool expectDirectory) {
  constexpr const char* kLabel = "open protected file";
  constexpr const char* kRefused = "unsupported file or reparse point";
  Result<WalkedPath> walked = WalkToLastComponent(path, kLabel);
  if (walked.error) return std::move(*walked.error);
  Result<UniqueHandle> opened = OpenWalked(std::move(*walked.value), OpenFlagsFor(access),
                                           (access & FileAccess::kDelete) != 0, kLabel, kRefused);
  if (opened.error) return opened;

  struct stat facts {};
  if (fstat(Descriptor(*opened.value), &facts) != 0) {
    return MakeErrnoError("file information", errno);
  }
  // Devices, pipes and sockets are what Windows reports as other than FILE_TYPE_DISK.
  const bool directory = S_ISDIR(facts.st_mode);
  if (!(S_ISREG(facts.st_mode) || directory) || directory != expectDirectory) {
    return Error(ErrorCode::kInvalidName, kRefused);
  }
  return opened;
}

}  // namespace Quillbay::Components::Files
