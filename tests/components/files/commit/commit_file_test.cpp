// The commit primitives on both builds: a staged file reaches a free name and never replaces
// an existing item; a folder entry is created and held.
#include "components/files/commit/commit_file.h"

#include <gtest/gtest.h>

#include "components/files/handles/file_access.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/system/protected_open.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

class CommitTest : public ::testing::Test {
 protected:
  // A staged file with `content`, held open with delete access as the receiver holds them.
  UniqueHandle Stage(const std::string& name, const std::string& content) {
    WriteTestFile(root / name, content);
    Result<UniqueHandle> file =
        OpenProtectedFile(Wide(root / name), FileAccess::kRead | FileAccess::kDelete, false);
    EXPECT_TRUE(Succeeded(file));
    return file.value ? std::move(*file.value) : UniqueHandle();
  }

  const Quillbay::Testing::TempFolder root;
};

TEST_F(CommitTest, StagedFileMovesToAFreeName) {
  UniqueHandle staged = Stage("staged", "new content");
  std::string diagnostics = "left from before";
  ASSERT_TRUE(Succeeded(
      CommitFileWithoutOverwrite(staged, Wide(root / "report.txt"), "test", &diagnostics)));
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_FALSE(std::filesystem::exists(root / "staged"));
  // Closed first: the windows build's handle lets nobody else read.
  staged.Close();
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(root / "report.txt"), "new content");
}

TEST_F(CommitTest, ExistingNameIsNeverOverwritten) {
  WriteTestFile(root / "report.txt", "the user's own");
  UniqueHandle staged = Stage("staged", "new content");
  std::string diagnostics;
  ExpectError(CommitFileWithoutOverwrite(staged, Wide(root / "report.txt"),
                                         "transfer=ab entry=2 operation=install", &diagnostics),
              6, "commit file without overwrite error=183");
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(root / "report.txt"), "the user's own");
  EXPECT_EQ(diagnostics.rfind("transfer=ab entry=2 operation=install source=\"", 0), 0u)
      << diagnostics;
  const std::string tail =
      "\" handle=" + std::to_string(staged.Get()) + " replaceIfExists=0 winError=183";
  EXPECT_NE(diagnostics.find("report.txt" + tail), std::string::npos) << diagnostics;
  // Without a place to report to, the failure is the same.
  ExpectError(CommitFileWithoutOverwrite(staged, Wide(root / "report.txt"), "x", nullptr), 6,
              "commit file without overwrite error=183");
  staged.Close();
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(root / "staged"), "new content");
}

TEST_F(CommitTest, InstallEntryCommitsFilesAndCreatesFolders) {
  FileTransferSession session;
  FileTransferSession::Impl& state = session.StateForTesting();
  state.entries.resize(2);
  FileTransferSession::Entry& folder = state.entries[0];
  folder.packet.entry = 1;
  folder.packet.kind = EntryKind::kDirectory;
  FileTransferSession::Entry& file = state.entries[1];
  file.packet.entry = 2;
  file.packet.kind = EntryKind::kFile;
  file.handle = Stage("staged", "data");
  file.staged = 1;
  const FileTransferPacket ids = Testing::TransferIds();

  ASSERT_TRUE(Succeeded(InstallEntry(state, folder, ids, Wide(root / "Photos"))));
  EXPECT_EQ(state.stage, "install");
  EXPECT_TRUE(std::filesystem::is_directory(root / "Photos"));
  EXPECT_TRUE(folder.handle.IsOpen()) << "the new folder is held";
  ExpectError(InstallEntry(state, folder, ids, Wide(root / "Photos")), 6,
              "commit directory error=183");

  WriteTestFile(root / "Photos" / "taken.jpg", "old");
  const Result<void> clash = InstallEntry(state, file, ids, Wide(root / "Photos" / "taken.jpg"));
  ExpectError(clash, 6, "commit file without overwrite error=183");
  EXPECT_EQ(file.staged, 1) << "still the session's to remove";
  EXPECT_NE(state.rename.find("transfer=" + FileTransferIdToHex(ids.transferId) +
                              " entry=2 operation=install"),
            std::string::npos)
      << state.rename;

  ASSERT_TRUE(Succeeded(InstallEntry(state, file, ids, Wide(root / "Photos" / "new.jpg"))));
  EXPECT_EQ(file.staged, 0);
  EXPECT_TRUE(state.rename.empty());
  state.entries.clear();  // As the session ends: committed items stay.
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(root / "Photos" / "new.jpg"), "data");
}

}  // namespace
}  // namespace Quillbay::Components::Files
