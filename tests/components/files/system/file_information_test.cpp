#include "components/files/system/file_information.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "components/files/handles/file_access.h"
#include "components/files/handles/file_attributes.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

TEST(FileIdentityKeyTextTest, VolumeThenFileIndexHighAndLowInDecimal) {
  struct Case {
    std::uint64_t volume;
    std::uint64_t fileIndex;
    const char* key;
  };
  const Case cases[] = {
      {0, 0, "0:0:0"},
      {305419896, 0x0000000100000002, "305419896:1:2"},
      {4294967295, 0xFFFFFFFFFFFFFFFF, "4294967295:4294967295:4294967295"},
      {0x10000000000, 7, "1099511627776:0:7"},  // A host st_dev is written whole.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileIdentityKeyText(c.volume, c.fileIndex), c.key);
  }
}

class FileInformationTest : public ::testing::Test {
 protected:
  UniqueHandle Open(const std::filesystem::path& path, bool directory = false) {
    Result<UniqueHandle> handle = OpenProtectedFile(Wide(path), FileAccess::kRead, directory);
    EXPECT_TRUE(Succeeded(handle));
    return handle.value ? std::move(*handle.value) : UniqueHandle();
  }

  Testing::TempFolder folder;
};

TEST_F(FileInformationTest, IdentityNamesOneFile) {
  WriteTestFile(folder / "one.txt", "one");
  WriteTestFile(folder / "two.txt", "two");
  const Result<std::string> first = FileIdentityKey(Open(folder / "one.txt"));
  const Result<std::string> again = FileIdentityKey(Open(folder / "one.txt"));
  const Result<std::string> other = FileIdentityKey(Open(folder / "two.txt"));
  ASSERT_TRUE(Succeeded(first) && Succeeded(again) && Succeeded(other));
  EXPECT_EQ(*first.value, *again.value);
  EXPECT_NE(*first.value, *other.value);
}

TEST_F(FileInformationTest, FactsOfFilesAndFolders) {
  WriteTestFile(folder / "data.bin", std::string(70000, 'x'));
  WriteTestFile(folder / "locked.txt", "read only");
  std::filesystem::permissions(folder / "locked.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);

  const Result<FileInformation> data = QueryFileInformation(Open(folder / "data.bin"));
  ASSERT_TRUE(Succeeded(data));
  EXPECT_EQ(data.value->size, 70000u);
  EXPECT_EQ(data.value->attributes & (FileAttribute::kDirectory | FileAttribute::kReadOnly), 0u);
  EXPECT_EQ(data.value->numberOfLinks, 1u);
  const Result<std::uint64_t> size = QueryFileSize(Open(folder / "data.bin"));
  ASSERT_TRUE(Succeeded(size));
  EXPECT_EQ(*size.value, 70000u);

  const Result<FileInformation> locked = QueryFileInformation(Open(folder / "locked.txt"));
  ASSERT_TRUE(Succeeded(locked));
  EXPECT_NE(locked.value->attributes & FileAttribute::kReadOnly, 0u);
  std::filesystem::permissions(folder / "locked.txt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);

  const Result<FileInformation> directory = QueryFileInformation(Open(folder.Path(), true));
  ASSERT_TRUE(Succeeded(directory));
  EXPECT_NE(directory.value->attributes & FileAttribute::kDirectory, 0u);
}

TEST_F(FileInformationTest, FinalPathNamesTheFileOrIsUnavailable) {
  WriteTestFile(folder / "named.txt", "x");
  const std::string path = FinalPathText(Open(folder / "named.txt"));
  EXPECT_EQ(std::filesystem::path(path).filename(), "named.txt") << path;
  EXPECT_EQ(FinalPathText(UniqueHandle()), "<unavailable>");
}

}  // namespace
}  // namespace Quillbay::Components::Files
