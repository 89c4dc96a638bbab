/*
 * Stores the hidden state as bit 0x2 of a hexadecimal string in an extended attribute; a missing
 * attribute means visible.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/features/support/hidden_files.h"

namespace Quillbay::Testing {

void SetHiddenForTesting(const std::filesystem::path& path, bool hidden) {
  constexpr char kName[] = "user.DOSATTRIB";  // As Wine writes it: "0x" and hexadecimal bits.
  if (hidden) {
    ASSERT_EQ(lsetxattr(path.c_str(), kName, "0x2", 3, 0), 0)
        << path << ": " << std::strerror(errno);
  } else if (lremovexattr(path.c_str(), kName) != 0) {
    ASSERT_EQ(errno, ENODATA) << path << ": " << std::strerror(errno);
  }
}

bool IsHiddenForTesting(const std::filesystem::path& path) {
  // The zero fill and the byte held back below keep the value terminated for strtoul.
  char value[16] = {};
  const ssize_t length = lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  // A failed read gives -1 and so false; "0x22" gives true, as bit 0x2 is set.
  return length > 2 && (std::strtoul(value + 2, nullptr, 16) & 0x2) != 0;
}

}  // namespace Quillbay::Testing
