// Host build: flock on a file in the data folder; the kernel lets it go when the process dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ui/console/data_folder_lock.h"

namespace Quillbay::UI {

struct DataFolderLock::Handle {
  int fd = -1;
};

DataFolderLock::DataFolderLock(const std::filesystem::path& folder) {
  std::error_code created;
  // A failure here is not checked: without the folder, the open below fails and reports it.
  std::filesystem::create_directories(folder, created);
  const std::filesystem::path file = folder / "instance.lock";
  // O_CLOEXEC keeps the descriptor out of programs this process executes, where it would hold the
  // lock on after this process had gone. O_NOFOLLOW refuses a symbolic link as the lock file.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot lock the data folder " + folder.string() + ": " + std::strerror(errno);
    return;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, as close may change errno.
    const int code = errno;
    close(fd);
    error = code == EWOULDBLOCK
                ? "the data folder " + folder.string() + " is in use by another program"
                : "cannot lock the data folder " + folder.string() + ": " + std::strerror(code);
    return;
  }
  handle = std::make_unique<Handle>(Handle{fd});
}

DataFolderLock::~DataFolderLock() {
  if (handle) close(handle->fd);
}

}  // namespace Quillbay::UI
