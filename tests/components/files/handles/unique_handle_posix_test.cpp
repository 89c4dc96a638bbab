// Host build: delete-on-close goes by name, so it must not remove what took the name over.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "components/files/handles/file_system_error.h"
#include "components/files/handles/unique_handle.h"
#include "components/files/system/file_io.h"
#include "components/files/system/file_rename.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/process_entries_posix.h"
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

// A receive holds every staged file open in one folder: the files share that folder's
// descriptor, and each keeps acting on its own name through it.
TEST(UniqueHandlePosixTest, FilesOfOneFolderShareItsDescriptor) {
  const Testing::TempFolder folder;
  std::filesystem::create_directories(folder / "staging");
  std::filesystem::create_directories(folder / "final");
  constexpr std::size_t kFiles = 40;
  const std::size_t before = Testing::OpenDescriptorCount();
  std::vector<UniqueHandle> files;
  for (std::size_t i = 0; i < kFiles; ++i) {
    Result<UniqueHandle> file =
        CreateNewFile(Wide(folder / "staging" / std::to_string(i)), "create test file");
    ASSERT_TRUE(Succeeded(file));
    files.push_back(std::move(*file.value));
  }
  EXPECT_EQ(Testing::OpenDescriptorCount(), before + kFiles + 1);

  // Moved to another folder, they share that one, and the first is let go.
  for (std::size_t i = 0; i < kFiles; ++i) {
    ASSERT_EQ(RenameNoReplace(files[i], Wide(folder / "final" / std::to_string(i))), 0u);
  }
  EXPECT_EQ(Testing::OpenDescriptorCount(), before + kFiles + 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder / "staging"));

  // Each still deletes its own name only.
  ASSERT_TRUE(MarkDeleteOnClose(files[3]));
  files[3].Close();
  EXPECT_FALSE(std::filesystem::exists(folder / "final" / "3"));
  EXPECT_TRUE(std::filesystem::exists(folder / "final" / "4"));
  files.clear();
  EXPECT_EQ(Testing::OpenDescriptorCount(), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "final"), {}),
            static_cast<std::ptrdiff_t>(kFiles - 1));
}

}  // namespace
}  // namespace Quillbay::Components::Files
