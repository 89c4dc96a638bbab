// What the windows build's sharing promises: while the engine holds an object open, nobody
// can write, rename or delete it. (The host build has no such sharing; it relies on opening
// without following links.)
#include <windows.h>
#include <gtest/gtest.h>

#include "components/files/handles/file_access.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

TEST(OpenProtectedFileWinTest, OthersCannotWriteRenameOrDeleteWhileItIsOpen) {
  const Testing::TempFolder folder;
  const std::filesystem::path path = folder / "held.txt";
  WriteTestFile(path, "held");
  Result<UniqueHandle> held = OpenProtectedFile(Wide(path), FileAccess::kRead, false);
  ASSERT_TRUE(Succeeded(held));

  const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(MoveFileW(path.c_str(), (folder / "renamed.txt").c_str()));
  EXPECT_FALSE(DeleteFileW(path.c_str()));

  held.value->Close();
  EXPECT_TRUE(MoveFileW(path.c_str(), (folder / "renamed.txt").c_str()));
}

}  // namespace
}  // namespace Quillbay::Components::Files
