// What dead receives left in a destination, removed before the next receive stages there, on
// both builds: a staging folder nobody holds goes with what it holds, one a live receive holds
// stays until that receive lets go, a folder holding anything a receive never puts there
// stays, and the backups of Replaces under way are settled from their notes.
#include "components/files/receiving/stale_staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "components/files/handles/file_access.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/receiving/staging_lock.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;

std::string Id(char digit) { return std::string(32, digit); }

TEST(StaleStaging, NamesAreTheReceiversOwnExactly) {
  struct Case {
    std::wstring name;
    bool staging;
    bool backup;
  };
  const Case cases[] = {
      {L".Quillbay-0123456789abcdef0123456789abcdef", true, false},
      {L".Quillbay-backup-0123456789abcdef0123456789abcdef", false, true},
      {L".Quillbay-0123456789ABCDEF0123456789ABCDEF", false, false},  // Upper case.
      {L".Quillbay-0123456789abcdef0123456789abcde", false, false},   // 31 digits.
      {L".Quillbay-0123456789abcdef0123456789abcdef0", false, false},
      {L".Quillbay-0123456789abcdef0123456789abcdeg", false, false},
      {L"Quillbay-0123456789abcdef0123456789abcdef", false, false},
      {L".quillbay-0123456789abcdef0123456789abcdef", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(IsStagingFolderName(c.name), c.staging);
    EXPECT_EQ(IsBackupName(c.name), c.backup);
  }
}

class StaleStagingTest : public ::testing::Test {
 protected:
  fs::path Staging(char digit) const { return destination / (".Quillbay-" + Id(digit)); }
  std::string Backup(char digit) const { return ".Quillbay-backup-" + Id(digit); }

  Quillbay::Testing::TempFolder root;
  const fs::path destination = root / "destination";
};

TEST_F(StaleStagingTest, DeadReceivesFoldersGoAndLiveOnesAndForeignOnesStay) {
  Testing::WriteFileAt(destination, "user.txt", "the user's");
  Testing::WriteFileAt(Staging('1'), "1", "staged by a receive that was killed");
  Testing::WriteFileAt(Staging('1'), "100000", "");
  fs::create_directories(Staging('2'));  // Killed before it staged anything.
  Testing::WriteFileAt(Staging('3'), "notes.txt", "not something a receive stages");
  Testing::WriteFileAt(Staging('3'), "1", "");
  Testing::WriteFileAt(destination, ".Quillbay-" + Id('4'), "a file of that name");
  Testing::WriteFileAt(Staging('5'), "7", "staged by a receive that is still running");
  // As a live receive holds its staging folder.
  Result<UniqueHandle> live = OpenProtectedFile(
      Wide(Staging('5')), FileAccess::kRead | FileAccess::kDelete | FileAccess::kReadAttributes,
      true);
  ASSERT_TRUE(Succeeded(live));
  ASSERT_TRUE(Succeeded(LockStagingFolder(*live.value)));

  StaleStagingCleanup cleanup = RemoveStaleStaging(Wide(destination));
  EXPECT_EQ(cleanup.foldersRemoved, 2u);
  EXPECT_EQ(cleanup.foldersLeft, 3u);
  EXPECT_FALSE(fs::exists(Staging('1')));
  EXPECT_FALSE(fs::exists(Staging('2')));
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(Staging('3') / "notes.txt"),
            "not something a receive stages");
  EXPECT_TRUE(fs::exists(Staging('3') / "1")) << "nothing of a foreign folder is touched";
  EXPECT_TRUE(fs::is_regular_file(destination / (".Quillbay-" + Id('4'))));
  EXPECT_TRUE(fs::exists(Staging('5') / "7")) << "the live receive's folder is untouched";
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(destination / "user.txt"), "the user's");

  live.value->Close();  // The receive has died.
  cleanup = RemoveStaleStaging(Wide(destination));
  EXPECT_EQ(cleanup.foldersRemoved, 1u);
  EXPECT_FALSE(fs::exists(Staging('5')));
}

// A receive died during Replaces: where the new file already stands at the original's name the
// backup is the replaced file and goes; where nothing does, the backup is the user's file and
// goes back under its name. A backup without a note stays.
TEST_F(StaleStagingTest, BackupsOfReplacesUnderWayAreSettledFromTheirNotes) {
  Testing::WriteFileAt(destination / "docs", "report.txt", "the new report");
  Testing::WriteFileAt(destination / "docs", Backup('a'), "the replaced report");
  Testing::WriteFileAt(destination / "docs", Backup('b'), "the user's plan");
  Testing::WriteFileAt(destination, Backup('c'), "a backup nobody noted");
  Testing::WriteFileAt(Staging('1'), Backup('a'), "docs/report.txt");
  Testing::WriteFileAt(Staging('1'), Backup('b'), "docs/plan.txt");
  Testing::WriteFileAt(Staging('1'), Backup('d'), "../outside.txt");  // Not a path of ours.
  Testing::WriteFileAt(Staging('1'), "2", "");
  Testing::WriteFileAt(root.Path(), "outside.txt", "beside the destination");
  Testing::WriteFileAt(root.Path(), Backup('d'), "beside the destination");

  const StaleStagingCleanup cleanup = RemoveStaleStaging(Wide(destination));
  EXPECT_EQ(cleanup.foldersRemoved, 1u);
  EXPECT_EQ(cleanup.backupsRemoved, 1u);
  EXPECT_EQ(cleanup.originalsRestored, 1u);
  EXPECT_EQ(Testing::TreeBelow(destination),
            (std::set<std::string>{Backup('c'), "docs", "docs/plan.txt", "docs/report.txt"}));
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(destination / "docs/report.txt"), "the new report");
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(destination / "docs/plan.txt"), "the user's plan");
  EXPECT_TRUE(fs::exists(root / Backup('d')));
}

}  // namespace
}  // namespace Quillbay::Components::Files
