#include "components/files/transfer/file_transfer_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "components/files/handles/file_access.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/system/file_io.h"
#include "components/files/system/protected_open.h"
#include "components/files/system/safe_directory.h"
#include "components/files/transfer/file_transfer_session_impl.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& child : std::filesystem::directory_iterator(folder)) {
    names.insert(child.path().filename().string());
  }
  return names;
}

TEST(FileTransferSessionTest, NewSessionDescribesItselfAsIdle) {
  const FileTransferSession session;
  EXPECT_EQ(session.Describe(),
            "phase=idle entry=0 relativePath=\"\" source=\"\" destination=\"\" staging=\"\" "
            "processedBytes=0 totalBytes=0 committed=0 skipped=0");
  EXPECT_EQ(session.EntryCount(), 0u);
  EXPECT_EQ(session.TotalBytes(), 0u);
  EXPECT_TRUE(session.SkippedEntries().empty());
}

TEST(FileTransferSessionTest, DescriptionShowsEveryFieldUnescaped) {
  FileTransferSession session;
  FileTransferSession::Impl& state = session.StateForTesting();
  state.stage = FileTransferSession::Stage::kReceiveData;
  state.entry = 3;
  state.relativePath = "say \"hi\".txt";
  state.source = "C:\\dest\\.Quillbay-00\\3";
  state.destination = L"C:\\dest";
  state.staging = L"C:\\dest\\.Quillbay-00";
  state.processedBytes = 10;
  state.totalBytes = 20;
  state.committed = 1;
  state.skipped = {2, 5};
  EXPECT_EQ(session.Describe(),
            "phase=receive_data entry=3 relativePath=\"say \"hi\".txt\" "
            "source=\"C:\\dest\\.Quillbay-00\\3\" destination=\"C:\\dest\" "
            "staging=\"C:\\dest\\.Quillbay-00\" processedBytes=10 totalBytes=20 committed=1 "
            "skipped=2");
  EXPECT_EQ(session.TotalBytes(), 20u);
  EXPECT_EQ(session.SkippedEntries(), (std::vector<std::uint32_t>{2, 5}));

  state.rename = "rename failed winError=183";
  state.destination = std::wstring(1, static_cast<wchar_t>(0xD800));  // Not convertible.
  const std::string line = session.Describe();
  EXPECT_NE(line.find(" destination=\"\" "), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(" skipped=2 rename={rename failed winError=183}")) << line;
}

TEST(FileTransferSessionTest, AppendCommittedEntriesKeepsTheCode) {
  const Error error =
      AppendCommittedEntries(Error(ErrorCode::kSizeOrHashMismatch, "file size/hash mismatch"), 4);
  EXPECT_EQ(error.code, ErrorCode::kSizeOrHashMismatch);
  EXPECT_EQ(error.message, "file size/hash mismatch; committed entries=4");
}

// A receive that ends in the middle of its data: the destination pinned, a staging folder with
// two staging files, and items committed before. Ending the session removes what it staged.
TEST(FileTransferSessionTest, DestroyedMidReceiveLeavesNoStagingBehind) {
  const Testing::TempFolder folder;
  const std::filesystem::path destination = folder / "destination";
  std::filesystem::create_directories(destination / "committed folder");
  WriteTestFile(destination / "committed.txt", "committed");
  WriteTestFile(destination / "existing.txt", "the user's");
  const std::filesystem::path staging =
      destination / (".Quillbay-" + FileTransferIdToHex(NewTransferId()));
  constexpr std::uint32_t kDeleting = FileAccess::kDelete | FileAccess::kReadAttributes;
  {
    FileTransferSession session;
    FileTransferSession::Impl& state = session.StateForTesting();
    state.destination = Wide(destination);
    state.staging = Wide(staging);
    Result<HandleList> parents = OpenSafeDirectory(destination);
    ASSERT_TRUE(Succeeded(parents));
    state.parentHandles = std::move(*parents.value);
    ASSERT_TRUE(Succeeded(CreateNewDirectory(Wide(staging), "create staging directory")));
    Result<UniqueHandle> stagingFolder = OpenProtectedFile(Wide(staging), kDeleting, true);
    ASSERT_TRUE(Succeeded(stagingFolder));
    state.stagingDirectory = std::move(*stagingFolder.value);

    const auto add = [&state](Result<UniqueHandle> handle, bool staged) {
      ASSERT_TRUE(Succeeded(handle));
      FileTransferSession::Entry entry;
      entry.handle = std::move(*handle.value);
      entry.staged = staged ? 1 : 0;
      state.entries.push_back(std::move(entry));
    };
    add(OpenProtectedFile(Wide(destination / "committed folder"), kDeleting, true), false);
    add(OpenProtectedFile(Wide(destination / "committed.txt"), kDeleting, false), false);
    add(CreateNewFile(Wide(staging / "3"), "create staging file"), true);
    add(CreateNewFile(Wide(staging / "4"), "create staging file"), true);
    state.stage = FileTransferSession::Stage::kReceiveData;
    state.entry = 4;
    // Not listed: the session's own handle keeps others from opening the staging folder.
    ASSERT_TRUE(std::filesystem::exists(staging / "3") && std::filesystem::exists(staging / "4"));
  }
  EXPECT_EQ(NamesIn(destination),
            (std::set<std::string>{"committed folder", "committed.txt", "existing.txt"}));
}

}  // namespace
}  // namespace Quillbay::Components::Files
