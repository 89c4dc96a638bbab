// Host build: open(O_EXCL|O_NOFOLLOW), write, fsync, rename; then fsync of the folder so the
// rename itself survives a power cut.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "components/stores/stored_file.h"

namespace Quillbay::Components {
namespace {

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string TemporaryFileSuffix() {
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  return "." + std::to_string(::getpid()) + "." + std::to_string(ticks) + ".tmp";
}

bool WriteAndRename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::string_view contents) {
  // The stored files name the user's peers: readable by the user alone.
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, contents) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(target.parent_path());
  return true;
}

}  // namespace Quillbay::Components
