// Host build: a descriptor. Delete-on-close is done by name at close, through the folder the
// descriptor was opened in, and only while that name still leads to the same object
// (st_dev and st_ino), so a name that was taken over in the meantime is left alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "components/files/handles/host_files_posix.h"
#include "components/files/handles/unique_handle.h"
#include "network/base/last_error.h"

namespace Quillbay::Components::Files {
namespace {

bool IsEmptyFolder(int descriptor) {
  const int listing = openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  DIR* folder = fdopendir(listing);
  if (folder == nullptr) {
    close(listing);
    return false;
  }
  bool empty = true;
  while (const dirent* child = readdir(folder)) {
    if (std::strcmp(child->d_name, ".") != 0 && std::strcmp(child->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(folder);
  if (!empty) errno = ENOTEMPTY;
  return empty;
}

}  // namespace

void HandleOriginDeleter::operator()(HandleOrigin* origin) const noexcept { delete origin; }

void UniqueHandle::Close() noexcept {
  if (handle == kInvalidNativeHandle) return;
  // Closing runs on error paths too, where the caller has yet to read the failure's errno.
  const Network::LastErrorKeeper keepError;
  const int descriptor = static_cast<int>(handle);
  struct stat facts {};
  if (origin != nullptr && origin->deleteOnClose && NameStillLeadsTo(descriptor, *origin, facts)) {
    unlinkat(Descriptor(origin->folder), origin->name.c_str(),
             S_ISDIR(facts.st_mode) ? AT_REMOVEDIR : 0);
  }
  close(descriptor);
  handle = kInvalidNativeHandle;
  origin.reset();
}

bool MarkDeleteOnClose(UniqueHandle& handle) {
  HandleOrigin* origin = handle.Origin();
  if (!handle.IsOpen() || origin == nullptr) {
    errno = handle.IsOpen() ? EACCES : EBADF;
    return false;
  }
  struct stat facts {};
  if (!NameStillLeadsTo(Descriptor(handle), *origin, facts)) return false;
  // Windows refuses to mark a folder that still holds something; so does this stand-in.
  if (S_ISDIR(facts.st_mode) && !IsEmptyFolder(Descriptor(handle))) return false;
  origin->deleteOnClose = true;
  return true;
}

}  // namespace Quillbay::Components::Files
