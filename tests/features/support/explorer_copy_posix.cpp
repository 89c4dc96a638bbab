/*
 * Keeps the hidden state in an extended attribute and converts between timespec and FILETIME
 * ticks. Reading and setting a time apply the same epoch offset in opposite directions. A symbolic
 * link is itself read or changed, not the file it points to.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/features/support/explorer_copy.h"

namespace Quillbay::Testing {
namespace {

constexpr char kDosAttributes[] = "user.DOSATTRIB";        // As Wine writes it: "0x" and hex bits.
constexpr std::int64_t kEpochOffsetSeconds = 11644473600;  // 1601-01-01 to 1970-01-01.

}  // namespace

void SetHiddenForTesting(const std::filesystem::path& path, bool hidden) {
  if (hidden) {
    // Replaces the whole value, so other attribute bits stored there are lost.
    ASSERT_EQ(lsetxattr(path.c_str(), kDosAttributes, "0x2", 3, 0), 0)
        << path << ": " << std::strerror(errno);
  } else if (lremovexattr(path.c_str(), kDosAttributes) != 0) {
    // ENODATA means there was nothing to remove: the file was already visible.
    ASSERT_EQ(errno, ENODATA) << path << ": " << std::strerror(errno);
  }
}

bool IsHiddenForTesting(const std::filesystem::path& path) {
  char value[16] = {};
  const ssize_t length = lgetxattr(path.c_str(), kDosAttributes, value, sizeof value - 1);
  return length > 2 && (std::strtoul(value + 2, nullptr, 16) & 0x2) != 0;
}

std::int64_t LastWriteTimeForTesting(const std::filesystem::path& path) {
  struct stat facts {};
  if (lstat(path.c_str(), &facts) != 0) ADD_FAILURE() << path << ": " << std::strerror(errno);
  // For example, 1.5 s after the 1970 epoch gives 11644473601 * 10,000,000 + 5,000,000 =
  // 116444736015000000.
  return (facts.st_mtim.tv_sec + kEpochOffsetSeconds) * kFileTimeSecond +
         facts.st_mtim.tv_nsec / 100;
}

void SetLastWriteTimeForTesting(const std::filesystem::path& path, std::int64_t fileTime) {
  // UTIME_OMIT leaves the access time as it is.
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {fileTime / kFileTimeSecond - kEpochOffsetSeconds, (fileTime % kFileTimeSecond) * 100}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
      << path << ": " << std::strerror(errno);
}

}  // namespace Quillbay::Testing
