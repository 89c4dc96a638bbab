#include "components/stores/stored_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components {
namespace {

using Status = StoredFileRead::Status;

std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(StoredFileTest, ReplaceCreatesFoldersAndReplacesWholeFile) {
  Testing::TempFolder folder;
  const std::filesystem::path path = folder / "a" / "b" / "file.conf";
  ASSERT_TRUE(ReplaceStoredFile(path, "first version, longer\n"));
  ASSERT_TRUE(ReplaceStoredFile(path, std::string("second\0", 7)));
  EXPECT_EQ(Testing::ReadWholeFile(path), std::string("second\0", 7));
  EXPECT_EQ(FilesIn(path.parent_path()), 1u) << "no temporary file left behind";
}

TEST(StoredFileTest, FailedReplaceKeepsTargetAndLeavesNoTemporaryFile) {
  Testing::TempFolder folder;
  // A folder in the target's place: the new file is written, then the rename fails.
  const std::filesystem::path target = folder / "settings";
  std::filesystem::create_directory(target);
  std::ofstream(target / "inside") << "kept";
  EXPECT_FALSE(ReplaceStoredFile(target, "new"));
  EXPECT_EQ(Testing::ReadWholeFile(target / "inside"), "kept");
  EXPECT_EQ(FilesIn(folder.Path()), 1u) << "the temporary file was removed";
}

TEST(StoredFileTest, ReplaceFailsWhenTheFolderCannotBeMade) {
  Testing::TempFolder folder;
  std::ofstream(folder / "plain") << "a file where a folder should be";
  EXPECT_FALSE(ReplaceStoredFile(folder / "plain" / "child.conf", "x"));
  EXPECT_FALSE(ReplaceStoredFile(std::filesystem::path(), "x"));
}

TEST(StoredFileTest, ReadStatuses) {
  Testing::TempFolder folder;
  EXPECT_EQ(ReadStoredFile(folder / "missing", 10).status, Status::kMissing);
  EXPECT_EQ(ReadStoredFile(folder.Path(), 10).status, Status::kFailed) << "a folder";

  ASSERT_TRUE(ReplaceStoredFile(folder / "ten", "0123456789"));
  const StoredFileRead atLimit = ReadStoredFile(folder / "ten", 10);
  EXPECT_EQ(atLimit.status, Status::kRead);
  EXPECT_EQ(atLimit.contents, "0123456789");
  EXPECT_EQ(ReadStoredFile(folder / "ten", 9).status, Status::kTooLarge);

  ASSERT_TRUE(ReplaceStoredFile(folder / "empty", ""));
  const StoredFileRead empty = ReadStoredFile(folder / "empty", 10);
  EXPECT_EQ(empty.status, Status::kRead);
  EXPECT_TRUE(empty.contents.empty());
}

}  // namespace
}  // namespace Quillbay::Components
