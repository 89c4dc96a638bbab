#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "network/log/log_file_system.h"

namespace Quillbay::Network {
namespace {

// The Windows code for a refused target, kept so the diagnostics read the same on both builds.
constexpr std::uint32_t kAccessDenied = 5;

class PosixLogFileSystem final : public LogFileSystem {
 public:
  PosixLogFileSystem() = default;
  ~PosixLogFileSystem() override {
    if (held >= 0) close(held);
  }
  PosixLogFileSystem(const PosixLogFileSystem&) = delete;
  PosixLogFileSystem& operator=(const PosixLogFileSystem&) = delete;

  Target Inspect(const std::filesystem::path& path) override {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return Target::kUnavailable;
    return S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode) ? Target::kRefused : Target::kRegular;
  }

  std::uint64_t SizeOf(const std::filesystem::path& path) override {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<std::uint64_t>(status.st_size);
  }

  std::size_t Append(const std::filesystem::path& path, std::string_view text,
                     const StorageErrorReport& report) override {
    std::lock_guard lock(mutex);
    const int fd = Opened(path, report);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < text.size()) {
      const std::size_t chunk = std::min(text.size() - written, kMaxLogWriteBytes);
      const ssize_t done = write(fd, text.data() + written, chunk);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        report("write log", done < 0 ? static_cast<std::uint32_t>(errno) : 0);
        break;
      }
      written += static_cast<std::size_t>(done);
    }
    if (fsync(fd) != 0) report("flush log", static_cast<std::uint32_t>(errno));
    return written;
  }

  bool Remove(const std::filesystem::path& path, std::uint32_t& code) override {
    if (unlink(path.c_str()) == 0) return true;
    code = static_cast<std::uint32_t>(errno);
    return false;
  }

 private:
  // The day's file stays open while it is still the file at its name, so that a process out
  // of descriptors (a transfer holding every item of a large selection) goes on logging.
  int Opened(const std::filesystem::path& path, const StorageErrorReport& report) {
    struct stat status {};
    if (held >= 0 && path == heldPath && lstat(path.c_str(), &status) == 0 &&
        status.st_dev == heldDevice && status.st_ino == heldInode) {
      return held;
    }
    if (held >= 0) close(held);
    held = OpenAtEnd(path, report);
    if (held >= 0 && fstat(held, &status) == 0) {
      heldPath = path;
      heldDevice = status.st_dev;
      heldInode = status.st_ino;
    }
    return held;
  }

  static int OpenAtEnd(const std::filesystem::path& path, const StorageErrorReport& report) {
    // O_NOFOLLOW refuses a link planted under the name; O_NONBLOCK keeps a FIFO from hanging
    // the open, and fstat below refuses it.
    const int fd = open(path.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == ELOOP || errno == EISDIR) {
        report("refuse changed log target", kAccessDenied);
      } else {
        report("open log", static_cast<std::uint32_t>(errno));
      }
      return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
      const int code = errno;
      close(fd);
      report("inspect log", static_cast<std::uint32_t>(code));
      return -1;
    }
    if (!S_ISREG(status.st_mode)) {
      close(fd);
      report("refuse changed log target", kAccessDenied);
      return -1;
    }
    if (lseek(fd, 0, SEEK_END) < 0) {
      const int code = errno;
      close(fd);
      report("seek log end", static_cast<std::uint32_t>(code));
      return -1;
    }
    return fd;
  }

  std::mutex mutex;  // Guards the held file.
  int held = -1;
  std::filesystem::path heldPath;
  dev_t heldDevice = 0;
  ino_t heldInode = 0;
};

}  // namespace

std::shared_ptr<LogFileSystem> MakeSystemLogFileSystem() {
  return std::make_shared<PosixLogFileSystem>();
}

}  // namespace Quillbay::Network
