#include "components/files/system/safe_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "components/files/handles/file_access.h"
#include "components/files/system/file_information.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

std::string IdentityOf(const std::filesystem::path& directory) {
  Result<UniqueHandle> opened =
      OpenProtectedFile(Wide(directory), FileAccess::kReadAttributes, true);
  if (!Succeeded(opened)) return {};
  Result<std::string> key = FileIdentityKey(*opened.value);
  return Succeeded(key) ? *key.value : std::string();
}

// Every level of `directory` from its root, as OpenSafeDirectory must open them.
std::vector<std::filesystem::path> LevelsOf(const std::filesystem::path& directory) {
  const std::filesystem::path absolute = std::filesystem::absolute(directory).lexically_normal();
  std::vector<std::filesystem::path> levels = {absolute.root_path()};
  for (const std::filesystem::path& part : absolute.relative_path()) {
    if (!part.empty()) levels.push_back(levels.back() / part);
  }
  return levels;
}

TEST(OpenSafeDirectoryTest, OpensEveryLevelRootFirst) {
  const Testing::TempFolder folder;
  std::filesystem::create_directories(folder / "a" / "b");
  const std::vector<std::filesystem::path> levels = LevelsOf(folder / "a" / "b");
  // The same folder named with a trailing separator, "." and ".." gives the same levels.
  for (const std::filesystem::path& spelling :
       {folder / "a" / "b", folder / "a" / "." / "b" / ".." / "b" / ""}) {
    SCOPED_TRACE(spelling.string());
    Result<HandleList> list = OpenSafeDirectory(spelling);
    ASSERT_TRUE(Succeeded(list));
    ASSERT_EQ(list.value->Size(), levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
      SCOPED_TRACE(levels[i].string());
      Result<std::string> key = FileIdentityKey((*list.value)[i]);
      ASSERT_TRUE(Succeeded(key));
      EXPECT_EQ(*key.value, IdentityOf(levels[i]));
    }
  }
}

TEST(OpenSafeDirectoryTest, RefusesDevicePathsAndFilesAndMissingLevels) {
  const Testing::TempFolder folder;
  WriteTestFile(folder / "file.txt", "x");
  struct Case {
    std::filesystem::path path;
    std::uint16_t code;
    const char* message;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\Windows", ErrorCode::kInvalidName, "device paths unsupported"},
      {"\\\\.\\pipe\\quillbay", ErrorCode::kInvalidName, "device paths unsupported"},
      {"//?/C:/Windows", ErrorCode::kInvalidName, "device paths unsupported"},
      {folder / "file.txt", ErrorCode::kInvalidName, "unsupported file or reparse point"},
      {folder / "file.txt" / "below", ErrorCode::kInvalidName, "unsupported file or reparse point"},
      {folder / "missing" / "below", ErrorCode::kNotFound, "open protected file error=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    ExpectError(OpenSafeDirectory(c.path), c.code, c.message);
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
