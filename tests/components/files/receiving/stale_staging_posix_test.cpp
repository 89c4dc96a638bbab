// Host build (Wine makes no symbolic links): a link a dead receive had staged goes with its
// staging folder, and what it points at stays, wherever that is.
#include <gtest/gtest.h>

#include <filesystem>

#include "components/files/receiving/stale_staging.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

TEST(StaleStagingPosix, AStagedLinkGoesAndWhatItPointsAtStays) {
  const Quillbay::Testing::TempFolder root;
  const std::filesystem::path destination = root / "destination";
  const std::filesystem::path staging = destination / ".Quillbay-00000000000000000000000000000001";
  Testing::WriteFileAt(root.Path(), "outside.txt", "beside the destination");
  Testing::WriteFileAt(staging, "1", "a staged file");
  std::filesystem::create_symlink("../../outside.txt", staging / "2");
  std::filesystem::create_symlink(".", staging / "3");

  const StaleStagingCleanup cleanup = RemoveStaleStaging(Wide(destination));
  EXPECT_EQ(cleanup.foldersRemoved, 1u);
  EXPECT_TRUE(std::filesystem::is_empty(destination));
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(root / "outside.txt"), "beside the destination");
}

}  // namespace
}  // namespace Quillbay::Components::Files
