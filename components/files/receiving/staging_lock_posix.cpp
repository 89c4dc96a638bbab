// Host build: flock(LOCK_EX | LOCK_NB) on the folder's own descriptor.
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "components/files/handles/host_files_posix.h"
#include "components/files/receiving/staging_lock.h"

namespace Quillbay::Components::Files {

Result<void> LockStagingFolder(const UniqueHandle& folder) {
  if (flock(Descriptor(folder), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Error(ErrorCode::kAccessDenied, "staging folder in use");
    return MakeErrnoError("lock staging folder", errno);
  }
  struct stat facts {};
  // The lock belongs to the open folder, not to its name, so it can succeed on a folder already
  // removed. The name is therefore checked after locking; a handle without an origin has none to
  // check and fails too.
  if (folder.Origin() == nullptr ||
      !NameStillLeadsTo(Descriptor(folder), *folder.Origin(), facts)) {
    return Error(ErrorCode::kNotFound, "staging folder removed");
  }
  return {};
}

}  // namespace Quillbay::Components::Files
