#include "components/files/system/protected_open.h"

#include <gtest/gtest.h>

#include "components/files/handles/file_access.h"
#include "components/files/system/file_io.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

// Rows that need symbolic links, which Wine cannot create, are in protected_open_posix_test.
TEST(OpenProtectedFileTest, OpensOnlyTheExpectedKind) {
  const Testing::TempFolder folder;
  WriteTestFile(folder / "file.txt", "content");
  std::filesystem::create_directory(folder / "folder");
  struct Case {
    const char* path;
    std::uint32_t access;
    bool expectDirectory;
    std::uint16_t code;  // 0: opens.
    const char* message;
  };
  const Case cases[] = {
      {"file.txt", FileAccess::kRead, false, 0, ""},
      {"file.txt", FileAccess::kReadAttributes | FileAccess::kDelete, false, 0, ""},
      {"folder", FileAccess::kReadAttributes, true, 0, ""},
      {"file.txt", FileAccess::kReadAttributes, true, ErrorCode::kInvalidName,
       "unsupported file or reparse point"},
      {"folder", FileAccess::kReadAttributes, false, ErrorCode::kInvalidName,
       "unsupported file or reparse point"},
      {"missing.txt", FileAccess::kRead, false, ErrorCode::kNotFound,
       "open protected file error=2"},
      {"missing/file.txt", FileAccess::kRead, false, ErrorCode::kNotFound,
       "open protected file error=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<UniqueHandle> opened =
        OpenProtectedFile(Wide(folder / c.path), c.access, c.expectDirectory);
    if (c.code != 0) {
      ExpectError(opened, c.code, c.message);
    } else {
      ASSERT_TRUE(Succeeded(opened));
      EXPECT_TRUE(opened.value->IsOpen());
    }
  }
}

TEST(OpenProtectedFileTest, ReadsThroughTheHandle) {
  const Testing::TempFolder folder;
  WriteTestFile(folder / "file.txt", "content");
  Result<UniqueHandle> file =
      OpenProtectedFile(Wide(folder / "file.txt"), FileAccess::kRead, false);
  ASSERT_TRUE(Succeeded(file));
  std::uint8_t buffer[16] = {};
  Result<std::size_t> read = ReadFileSome(*file.value, buffer, "test read");
  ASSERT_TRUE(Succeeded(read));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), *read.value), "content");
}

}  // namespace
}  // namespace Quillbay::Components::Files
