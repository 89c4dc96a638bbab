/*
 * Changes the hidden bit by reading the attributes, altering that one bit and writing them all
 * back, so the others survive.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "tests/features/support/hidden_files.h"

namespace Quillbay::Testing {

void SetHiddenForTesting(const std::filesystem::path& path, bool hidden) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  const DWORD changed =
      hidden ? attributes | FILE_ATTRIBUTE_HIDDEN : attributes & ~DWORD{FILE_ATTRIBUTE_HIDDEN};
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), changed)) << GetLastError();
}

bool IsHiddenForTesting(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A failed query returns all bits set, which the mask alone would take for hidden.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

}  // namespace Quillbay::Testing
