// The commit stage on real files, on both builds (under Wine for the windows build): staged
// files and folders moved to their final names through their handles, an existing folder
// merged, an existing file replaced by way of its backup or kept beside a renamed one, and the
// original put back by a real rename when the install after its backup fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unordered_set>

#include "components/files/commit/commit_entries.h"
#include "components/files/commit/file_system_destination.h"
#include "components/files/handles/file_access.h"
#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/file_io.h"
#include "components/files/system/name_key.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"
#include "components/files/transfer/file_transfer_session.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Tree = std::map<std::string, std::string>;

// The real destination, with an install that can be made to fail at one path.
class InterceptedDestination final : public CommitDestination {
 public:
  InterceptedDestination(FileTransferSession::Impl& session, const FileTransferPacket& ready)
      : staging(session.staging), real(session, ready) {}

  Result<Presence> Probe(const std::wstring& path, const char* label) override {
    return real.Probe(path, label);
  }
  Result<void> Install(FileTransferSession::Entry& entry, const std::wstring& path) override {
    if (path == watchInstallAt) {
      // The backups next to the target while the install is under way, and which of them have
      // a note in the staging folder. The staging folder is looked up by name, not listed: the
      // windows build's handle on it keeps others from listing it.
      const std::filesystem::path target = Testing::Utf8Path(Utf16ToUtf8(path));
      for (const auto& item : std::filesystem::directory_iterator(target.parent_path())) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(".Quillbay-backup-")) continue;
        backupsAtInstall.push_back(name);
        if (std::filesystem::exists(Testing::Utf8Path(Utf16ToUtf8(staging)) / name)) {
          notedAtInstall.push_back(name);
        }
      }
    }
    if (path == failInstallAt) return Error(4, "commit file without overwrite error=32");
    if (path == takeBeforeInstallAt) {
      // Someone else's file appears between the probe and the move.
      const std::filesystem::path target = Testing::Utf8Path(Utf16ToUtf8(path));
      Testing::WriteFileAt(target.parent_path(), target.filename().string(), "someone's");
      takeBeforeInstallAt.clear();
    }
    return real.Install(entry, path);
  }
  Result<void> Merge(FileTransferSession::Entry& entry, const std::wstring& path) override {
    return real.Merge(entry, path);
  }
  Result<void> Pin(const std::wstring& path, bool isFolder, bool forReplace) override {
    return real.Pin(path, isFolder, forReplace);
  }
  Result<void> MovePinned(const std::wstring& path, const std::string& description) override {
    return real.MovePinned(path, description);
  }
  bool DeletePinnedOnRelease() override { return real.DeletePinnedOnRelease(); }
  void NoteBackup(const std::wstring& backupName, const std::string& originalPath) override {
    real.NoteBackup(backupName, originalPath);
  }
  void Unpin() override { real.Unpin(); }
  Clock::time_point Now() override { return real.Now(); }
  void HoldFolder(const std::wstring& path, const UniqueHandle& handle) {
    real.HoldFolder(path, handle);
  }

  std::wstring failInstallAt;
  std::wstring takeBeforeInstallAt;  // Once.
  std::wstring watchInstallAt;
  std::vector<std::string> backupsAtInstall;  // Beside the target at watchInstallAt's install.
  std::vector<std::string> notedAtInstall;    // Those with a note in the staging folder.

 private:
  const std::wstring staging;
  FileSystemDestination real;
};

class CommitFileSystemTest : public ::testing::Test {
 protected:
  CommitFileSystemTest() {
    ready.transferId = NewTransferId();
    std::filesystem::create_directories(destination);
  }

  // Holds the destination for `place` as the receive does, so that its items are probed and
  // moved by name in the folder held.
  template <typename Destination>
  void HoldDestination(Destination& place) {
    Result<UniqueHandle> folder =
        OpenProtectedFile(Wide(destination), FileAccess::kReadAttributes, true);
    ASSERT_TRUE(Succeeded(folder));
    destinationHandle = std::move(*folder.value);
    place.HoldFolder(Wide(destination), destinationHandle);
  }

  // Sets up a receiving session as the receive leaves it before its commit: the destination
  // held, a staging folder, and `entries` staged in manifest order (files with their content).
  void Stage(const std::vector<std::pair<std::string, std::string>>& entries) {
    FileTransferSession::Impl& state = session->StateForTesting();
    state.destination = Wide(destination);
    state.staging = Wide(destination / (".Quillbay-" + FileTransferIdToHex(NewTransferId())));
    ASSERT_TRUE(Succeeded(CreateNewDirectory(state.staging, "create staging directory")));
    Result<UniqueHandle> folder =
        OpenProtectedFile(state.staging, FileAccess::kDelete | FileAccess::kReadAttributes, true);
    ASSERT_TRUE(Succeeded(folder));
    state.stagingDirectory = std::move(*folder.value);
    for (const auto& [path, content] : entries) {
      FileTransferSession::Entry entry;
      entry.packet.entry = static_cast<std::uint32_t>(state.entries.size() + 1);
      entry.packet.text = path;
      const bool isFolder = content == "/";
      entry.packet.kind = isFolder ? EntryKind::kDirectory : EntryKind::kFile;
      entry.packet.size = isFolder ? 0 : content.size();
      if (!isFolder) {
        Result<UniqueHandle> file =
            CreateNewFile(JoinPath(state.staging, Wide(std::to_string(entry.packet.entry))),
                          "create staging file");
        ASSERT_TRUE(Succeeded(file));
        const std::vector<std::uint8_t> bytes(content.begin(), content.end());
        ASSERT_TRUE(Succeeded(WriteFileAll(*file.value, bytes, "write staging")));
        entry.handle = std::move(*file.value);
        entry.staged = 1;
      }
      const Result<std::wstring> key = NormalizedNameKey(path);
      ASSERT_TRUE(Succeeded(key));
      manifestKeys.insert(*key.value);
      state.entries.push_back(std::move(entry));
    }
  }

  // Answers each clash by the relative path of the existing item.
  Result<void> Commit(std::map<std::string, std::uint32_t> answers, CommitDestination& place) {
    FileConflictCallback conflict =
        [this, answers](const FileConflictRequest& request) -> Result<FileConflictDecision> {
      const std::string relative =
          std::filesystem::path(request.path).lexically_relative(destination).generic_string();
      asked.push_back(relative);
      const auto answer = answers.find(relative);
      if (answer == answers.end()) return Error(99, "unexpected question about " + relative);
      return FileConflictDecision{answer->second, 0};
    };
    const CommitInput input{ready, Wide(destination), manifestKeys, cancel, conflict};
    return CommitEntries(session->StateForTesting(), input, place);
  }

  // Everything below the destination with its content ("/" for a folder), once the session has
  // let go of it (the windows build's handles keep others from listing what they hold).
  Tree TreeAfterSession() {
    session.reset();
    Tree tree;
    for (const std::string& item : Testing::TreeBelow(destination)) {
      const std::filesystem::path path = destination / Testing::Utf8Path(item);
      tree[item] =
          std::filesystem::is_directory(path) ? "/" : Quillbay::Testing::ReadWholeFile(path);
    }
    return tree;
  }

  const Quillbay::Testing::TempFolder root;
  const std::filesystem::path destination = root / "destination";
  FileTransferPacket ready;
  std::unique_ptr<FileTransferSession> session = std::make_unique<FileTransferSession>();
  std::unordered_set<std::wstring> manifestKeys;
  const std::atomic<bool> cancel{false};
  std::vector<std::string> asked;
  UniqueHandle destinationHandle;
};

TEST_F(CommitFileSystemTest, ClashesAreMergedReplacedRenamedAndSkippedOnTheDisk) {
  Testing::WriteFileAt(destination, "report.txt", "old report");
  Testing::WriteFileAt(destination, "Photos/a.jpg", "user a");
  Testing::WriteFileAt(destination, "notes.txt", "user notes");
  Stage({{"report.txt", "new report"},
         {"Photos", "/"},
         {"Photos/a.jpg", "sent a"},
         {"Photos/b.jpg", "sent b"},
         {"notes.txt", "sent notes"},
         {"new", "/"},
         {"new/c.txt", ""}});
  FileSystemDestination place(session->StateForTesting(), ready);
  HoldDestination(place);
  ASSERT_TRUE(Succeeded(Commit({{"report.txt", ConflictChoice::kReplace},
                                {"Photos/a.jpg", ConflictChoice::kRename},
                                {"notes.txt", ConflictChoice::kSkip}},
                               place)));
  EXPECT_EQ(asked, (std::vector<std::string>{"report.txt", "Photos/a.jpg", "notes.txt"}))
      << "Photos merged without a question";
  EXPECT_EQ(session->SkippedEntries(), std::vector<std::uint32_t>{5});
  EXPECT_EQ(session->StateForTesting().committed, 6u);
  EXPECT_EQ(TreeAfterSession(), (Tree{{"Photos", "/"},
                                      {"Photos/a.jpg", "user a"},
                                      {"Photos/a0000.jpg", "sent a"},
                                      {"Photos/b.jpg", "sent b"},
                                      {"new", "/"},
                                      {"new/c.txt", ""},
                                      {"notes.txt", "user notes"},
                                      {"report.txt", "new report"}}))
      << "no backup, no staging folder, the skipped file gone with the session";
}

TEST_F(CommitFileSystemTest, AFailedInstallAfterTheBackupPutsTheOriginalBack) {
  Testing::WriteFileAt(destination, "first.txt", "user first");
  Testing::WriteFileAt(destination, "report.txt", "old report");
  Stage({{"new.txt", "new"}, {"report.txt", "new report"}});
  InterceptedDestination place(session->StateForTesting(), ready);
  place.failInstallAt = Wide(destination / "report.txt");
  ExpectError(Commit({{"report.txt", ConflictChoice::kReplace}}, place), 4,
              "commit file without overwrite error=32; committed entries=1");
  const std::string rename = session->StateForTesting().rename;
  EXPECT_TRUE(rename.ends_with(" restore={ok}")) << rename;
  EXPECT_EQ(TreeAfterSession(),
            (Tree{{"first.txt", "user first"}, {"new.txt", "new"}, {"report.txt", "old report"}}))
      << "the original back under its name, its backup name gone";
}

// While a Replace is under way, its staging folder holds a note named as the backup, so that
// the next receive can settle the backup should this one die; once the entry is done, the
// backup and the note are gone.
TEST_F(CommitFileSystemTest, AReplaceNotesItsBackupWhileItIsUnderWay) {
  Testing::WriteFileAt(destination, "docs/report.txt", "old report");
  Stage({{"docs", "/"}, {"docs/report.txt", "new report"}});
  InterceptedDestination place(session->StateForTesting(), ready);
  place.watchInstallAt = JoinPath(JoinPath(Wide(destination), L"docs"), L"report.txt");
  ASSERT_TRUE(Succeeded(Commit({{"docs/report.txt", ConflictChoice::kReplace}}, place)));
  ASSERT_EQ(place.backupsAtInstall.size(), 1u);
  EXPECT_EQ(place.notedAtInstall, place.backupsAtInstall) << "the backup has its note";
  EXPECT_EQ(TreeAfterSession(), (Tree{{"docs", "/"}, {"docs/report.txt", "new report"}}));
}

TEST_F(CommitFileSystemTest, WithoutACallbackATakenNameFailsAndTheRestStaysStaged) {
  Testing::WriteFileAt(destination, "b.txt", "user b");
  Stage({{"a.txt", "sent a"}, {"b.txt", "sent b"}, {"c.txt", "sent c"}});
  FileSystemDestination place(session->StateForTesting(), ready);
  const CommitInput input{ready, Wide(destination), manifestKeys, cancel, {}};
  ExpectError(CommitEntries(session->StateForTesting(), input, place), 6,
              "destination name already exists; committed entries=1");
  EXPECT_EQ(TreeAfterSession(), (Tree{{"a.txt", "sent a"}, {"b.txt", "user b"}}));
}

// A name taken between the probe and the move, in a folder the commit holds (the destination)
// and in one it made (new): the move never overwrites, and the clash is then found as any
// other.
TEST_F(CommitFileSystemTest, ANameTakenJustBeforeTheMoveIsNeverOverwritten) {
  for (const std::vector<std::string>& parts :
       {std::vector<std::string>{"a.txt"}, std::vector<std::string>{"new", "b.txt"}}) {
    std::wstring path = Wide(destination);
    std::string taken;
    for (const std::string& part : parts) {
      path = JoinPath(path, Wide(part));
      taken += (taken.empty() ? "" : "/") + part;
    }
    SCOPED_TRACE(taken);
    session = std::make_unique<FileTransferSession>();
    std::filesystem::remove_all(destination);
    std::filesystem::create_directories(destination);
    Stage({{"a.txt", "sent a"}, {"new", "/"}, {"new/b.txt", "sent b"}});
    InterceptedDestination place(session->StateForTesting(), ready);
    HoldDestination(place);
    place.takeBeforeInstallAt = path;
    const CommitInput input{ready, Wide(destination), manifestKeys, cancel, {}};
    const Result<void> committed = CommitEntries(session->StateForTesting(), input, place);
    ASSERT_TRUE(committed.error.has_value());
    EXPECT_EQ(committed.error->code, 6);
    EXPECT_TRUE(committed.error->message.starts_with("destination name already exists"))
        << committed.error->message;
    const Tree tree = TreeAfterSession();
    EXPECT_EQ(tree.at(taken), "someone's");
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
