// Host build: delete-on-close goes by name, so it must not remove what took the name over.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/unique_handle.h"
#include "components/files/system/file_io.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;

TEST(UniqueHandlePosixTest, DeleteOnCloseSparesAnObjectThatTookTheName) {
  const Testing::TempFolder folder;
  const std::filesystem::path path = folder / "staged.txt";
  Result<UniqueHandle> marked = CreateNewFile(Wide(path), "create test file");
  Result<UniqueHandle> unmarked = CreateNewFile(Wide(folder / "other.txt"), "create test file");
  ASSERT_TRUE(Succeeded(marked) && Succeeded(unmarked));
  ASSERT_TRUE(MarkDeleteOnClose(*marked.value));

  std::filesystem::rename(path, folder / "moved.txt");
  WriteTestFile(path, "newcomer");
  marked.value->Close();
  EXPECT_EQ(Testing::ReadWholeFile(path), "newcomer");

  // Nor is an object marked once its name leads elsewhere.
  std::filesystem::rename(folder / "other.txt", folder / "other-moved.txt");
  WriteTestFile(folder / "other.txt", "second newcomer");
  EXPECT_FALSE(MarkDeleteOnClose(*unmarked.value));
  EXPECT_EQ(LastFileSystemError(), kErrorFileNotFound);
}

}  // namespace
}  // namespace Quillbay::Components::Files
