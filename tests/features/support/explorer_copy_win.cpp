/*
 * Reads and changes the hidden bit and the last-write time through Win32 calls. A time is one
 * 64-bit tick count here and two 32-bit halves in a FILETIME, so the getter joins the halves and
 * the setter splits them again.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "tests/features/support/explorer_copy.h"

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
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would count
  // as hidden.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

std::int64_t LastWriteTimeForTesting(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    ADD_FAILURE() << path << ": " << GetLastError();
  }
  // Widened before the shift, as a 32-bit value cannot be shifted by 32; high 1 and low 5 give
  // 4294967301.
  return (std::int64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

void SetLastWriteTimeForTesting(const std::filesystem::path& path, std::int64_t fileTime) {
  // FILE_FLAG_BACKUP_SEMANTICS lets this open folders as well as files.
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
  const FILETIME time{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
  // EXPECT, not ASSERT: a failure must still reach CloseHandle.
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time)) << GetLastError();
  CloseHandle(file);
}

}  // namespace Quillbay::Testing
