// Host build: readdir on a descriptor of its own, opened through the folder's descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "components/files/handles/host_files_posix.h"
#include "components/files/system/directory_listing.h"

namespace Quillbay::Components::Files {

Result<std::vector<std::filesystem::path>> ListDirectory(const UniqueHandle& directory) {
  constexpr const char* kLabel = "enumerate source directory";
  // A stream of its own: the held descriptor keeps no reading position for anyone.
  const int listing = openat(Descriptor(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return MakeErrnoError(kLabel, errno);
  DIR* folder = fdopendir(listing);
  if (folder == nullptr) {
    const int error = errno;
    close(listing);
    return MakeErrnoError(kLabel, error);
  }
  std::vector<std::filesystem::path> names;
  for (;;) {
    errno = 0;
    const dirent* child = readdir(folder);
    if (child == nullptr) break;
    if (std::strcmp(child->d_name, ".") == 0 || std::strcmp(child->d_name, "..") == 0) continue;
    names.emplace_back(child->d_name);
  }
  const int error = errno;
  closedir(folder);
  if (error != 0) return MakeErrnoError(kLabel, error);
  return names;
}

}  // namespace Quillbay::Components::Files
