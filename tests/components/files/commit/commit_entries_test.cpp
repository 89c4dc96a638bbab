// The commit stage's decisions against a destination in memory, on both builds: where entries
// go after folders were merged, renamed or skipped, which names a Rename takes, when a
// remembered answer applies, what Replace does when a step fails, and every error's text.
// The same stage on real files is commit_file_system_test.cpp.
#include "components/files/commit/commit_entries.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

#include "components/files/protocol/file_transfer_id.h"
#include "components/files/system/name_key.h"
#include "components/files/transfer/file_transfer_session.h"
#include "tests/components/files/support/fake_commit_destination.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Components::Files {
namespace {

using Testing::FakeCommitDestination;
using Tree = std::map<std::string, std::string>;

constexpr std::uint8_t kFile = EntryKind::kFile;
constexpr std::uint8_t kFolder = EntryKind::kDirectory;
constexpr std::uint8_t kLink = EntryKind::kLink;

FileConflictDecision Answer(std::uint32_t choice, bool toAll = false) {
  return {choice, toAll ? 1u : 0u};
}
const FileConflictDecision kRename = Answer(ConflictChoice::kRename);
const FileConflictDecision kSkip = Answer(ConflictChoice::kSkip);
const FileConflictDecision kReplace = Answer(ConflictChoice::kReplace);

class CommitEntriesTest : public ::testing::Test {
 public:
  CommitEntriesTest() { ready.transferId.fill(0xAB); }

  // Appends a staged entry to the manifest.
  FileTransferSession::Entry& Add(const std::string& path, std::uint8_t kind) {
    FileTransferSession::Entry entry;
    entry.packet.type = FileTransferType::kMetadata;
    entry.packet.entry = static_cast<std::uint32_t>(state.entries.size() + 1);
    entry.packet.text = path;
    entry.packet.kind = kind;
    entry.packet.size = kind == kFile ? 10 : 0;
    entry.staged = kind == kFolder ? 0 : 1;
    const Result<std::wstring> key = NormalizedNameKey(path);
    EXPECT_TRUE(Succeeded(key));
    if (key.value) manifestKeys.insert(*key.value);
    state.entries.push_back(std::move(entry));
    return state.entries.back();
  }

  // Commits with a callback that gives `answers` in turn and records each request; no callback
  // when `asking` is false.
  Result<void> Commit(std::vector<FileConflictDecision> answers = {}, bool asking = true) {
    FileConflictCallback conflict;
    if (asking) {
      conflict = [this,
                  answers](const FileConflictRequest& request) -> Result<FileConflictDecision> {
        asked.push_back(request);
        if (asked.size() > answers.size()) return Error(99, "asked once too often");
        return answers[asked.size() - 1];
      };
    }
    const CommitInput input{ready, FakeCommitDestination::Path(""), manifestKeys, cancel, conflict};
    return CommitEntries(state, input, place);
  }

  // Commits a transfer of the one entry `path` into the same destination, answering every
  // clash with `answer`, or with no callback when there is none.
  Result<void> CommitSingle(const std::string& path, std::uint8_t kind,
                            std::optional<FileConflictDecision> answer) {
    FileTransferSession other;
    FileTransferSession::Impl& otherState = other.StateForTesting();
    FileTransferSession::Entry entry;
    entry.packet.entry = 1;
    entry.packet.kind = kind;
    entry.packet.text = path;
    entry.staged = kind == kFolder ? 0 : 1;
    otherState.entries.push_back(std::move(entry));
    const std::unordered_set<std::wstring> keys{NormalizedNameKey(path).value.value_or(L"")};
    FileConflictCallback conflict;
    if (answer) {
      conflict = [answer](const FileConflictRequest&) -> Result<FileConflictDecision> {
        return *answer;
      };
    }
    const CommitInput input{ready, FakeCommitDestination::Path(""), keys, cancel, conflict};
    Result<void> result = CommitEntries(otherState, input, place);
    lastStage = otherState.stage;
    lastRename = otherState.rename;
    return result;
  }

  std::vector<std::string> AskedPaths() const {
    std::vector<std::string> paths;
    for (const FileConflictRequest& request : asked) {
      paths.push_back(FakeCommitDestination::Rel(request.path));
    }
    return paths;
  }

  FileTransferPacket ready;
  FileTransferSession session;
  FileTransferSession::Impl& state = session.StateForTesting();
  std::unordered_set<std::wstring> manifestKeys;
  std::atomic<bool> cancel{false};
  FakeCommitDestination place;
  std::vector<FileConflictRequest> asked;
  std::string lastStage;  // Of the last CommitSingle.
  std::string lastRename;
};

TEST_F(CommitEntriesTest, FreeNamesAreInstalledInManifestOrder) {
  Add("a", kFolder);
  Add("a/x.txt", kFile);
  Add("b.txt", kFile);
  Network::Testing::CapturedLog log;
  ASSERT_TRUE(Succeeded(Commit({}, false)));
  EXPECT_EQ(place.Tree(), (Tree{{"a", "/"}, {"a/x.txt", "a/x.txt"}, {"b.txt", "b.txt"}}));
  EXPECT_EQ(state.committed, 3u);
  EXPECT_TRUE(state.skipped.empty());
  EXPECT_EQ(state.received, 1);
  EXPECT_EQ(state.stage, "committed");
  const std::string text = log.Text();
  EXPECT_NE(text.find("file receive result=ok transfer=" + FileTransferIdToHex(ready.transferId) +
                      " entry=2 path=\"a/x.txt\" kind=1 fileBytes=10 destination=\"" +
                      Utf16ToUtf8(FakeCommitDestination::Path("a/x.txt")) + "\" hash=ok flush=ok"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" entry=1 path=\"a\" kind=2 fileBytes=0 destination=\"" +
                      Utf16ToUtf8(FakeCommitDestination::Path("a")) + "\"\r\n"),
            std::string::npos)
      << "no hash part for a folder\n"
      << text;
}

TEST_F(CommitEntriesTest, RenameTakesTheFirstFreeFourDigitSuffix) {
  place.AddUserFile("report.txt");
  Add("report.txt", kFile);
  ASSERT_TRUE(Succeeded(Commit({kRename})));
  EXPECT_EQ(place.Tree(), (Tree{{"report.txt", "user"}, {"report0000.txt", "report.txt"}}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(AskedPaths(), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(asked[0].transferId, FileTransferIdToHex(ready.transferId));
  EXPECT_TRUE(asked[0].requestId.empty()) << "the caller names its requests";
  EXPECT_TRUE(asked[0].replaceAllowed);

  // Another transfer of report.txt, now that report0000.txt is taken too.
  ASSERT_TRUE(Succeeded(CommitSingle("report.txt", kFile, kRename)));
  EXPECT_EQ(place.Tree(), (Tree{{"report.txt", "user"},
                                {"report0000.txt", "report.txt"},
                                {"report0001.txt", "report.txt"}}));
}

TEST_F(CommitEntriesTest, ARenamedFolderTakesItsEntriesAlong) {
  place.AddUserFile("Photos");  // A file where the folder goes: the folders cannot merge.
  Add("Photos", kFolder);
  Add("Photos/a.jpg", kFile);
  Add("Photos/trip", kFolder);
  Add("Photos/trip/b.jpg", kFile);
  ASSERT_TRUE(Succeeded(Commit({kRename})));
  EXPECT_EQ(place.Tree(), (Tree{{"Photos", "user"},
                                {"Photos0000", "/"},
                                {"Photos0000/a.jpg", "Photos/a.jpg"},
                                {"Photos0000/trip", "/"},
                                {"Photos0000/trip/b.jpg", "Photos/trip/b.jpg"}}));
  ASSERT_EQ(asked.size(), 1u) << "one question for the folder, none for what it holds";
  EXPECT_FALSE(asked[0].replaceAllowed) << "a folder never replaces a file";
  EXPECT_EQ(state.committed, 4u);
}

TEST_F(CommitEntriesTest, ARenameCandidateAnotherEntryWillUseIsPassedOver) {
  place.AddUserFile("report.txt");
  Add("report.txt", kFile);
  Add("report0000.txt", kFile);
  ASSERT_TRUE(Succeeded(Commit({kRename})));
  EXPECT_EQ(place.Tree(), (Tree{{"report.txt", "user"},
                                {"report0000.txt", "report0000.txt"},
                                {"report0001.txt", "report.txt"}}));
}

TEST_F(CommitEntriesTest, MergedFoldersAskOnlyAboutTheFilesThatClash) {
  place.AddUserFolder("Photos");
  place.AddUserFile("Photos/a.jpg");
  Add("Photos", kFolder);
  Add("Photos/a.jpg", kFile);
  Add("Photos/b.jpg", kFile);
  ASSERT_TRUE(Succeeded(Commit({kSkip})));
  EXPECT_EQ(place.merged, std::vector<std::string>{"Photos"});
  EXPECT_EQ(AskedPaths(), std::vector<std::string>{"Photos/a.jpg"});
  EXPECT_EQ(place.Tree(),
            (Tree{{"Photos", "/"}, {"Photos/a.jpg", "user"}, {"Photos/b.jpg", "Photos/b.jpg"}}));
  EXPECT_EQ(state.skipped, std::vector<std::uint32_t>{2});
  EXPECT_EQ(state.committed, 2u) << "the merged folder counts as committed";
}

TEST_F(CommitEntriesTest, SkippingAFolderSkipsEverythingBelowIt) {
  place.AddUserFile("Photos");
  Add("Photos", kFolder);
  Add("Photos/a.jpg", kFile);
  Add("Photos/trip", kFolder);
  Add("Photos/trip/b.jpg", kFile);
  FileTransferSession::Entry& link = Add("link", kLink);
  link.linkSkipped = 1;
  link.linkSkipReason = "create symbolic link error=1314";
  Add("other.txt", kFile);
  Network::Testing::CapturedLog log;
  ASSERT_TRUE(Succeeded(Commit({kSkip})));
  EXPECT_EQ(state.skipped, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}))
      << "the folder first, then what it holds, then the link that could not be made";
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(place.Tree(), (Tree{{"Photos", "user"}, {"other.txt", "other.txt"}}));
  EXPECT_EQ(state.committed, 1u);
  const std::string text = log.Text();
  EXPECT_NE(text.find(" entry=4 path=\"Photos/trip/b.jpg\" kind=1 fileBytes=10 "
                      "reason=\"user choice or skipped parent\""),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("file receive result=skipped transfer=" + FileTransferIdToHex(ready.transferId) +
                " entry=5 path=\"link\" kind=3 fileBytes=0 "
                "reason=\"create symbolic link error=1314\""),
      std::string::npos)
      << text;
}

TEST_F(CommitEntriesTest, ARememberedReplaceIsNotUsedForAFolderAndFileClash) {
  place.AddUserFile("a.txt");
  place.AddUserFolder("c");
  place.AddUserFile("d.txt");
  Add("a.txt", kFile);
  Add("c", kFile);  // A file where a folder stands.
  Add("d.txt", kFile);
  ASSERT_TRUE(Succeeded(Commit({Answer(ConflictChoice::kReplace, true), kSkip})));
  EXPECT_EQ(AskedPaths(), (std::vector<std::string>{"a.txt", "c"}))
      << "replace-all answers d.txt, but c is asked about";
  EXPECT_FALSE(asked[1].replaceAllowed);
  EXPECT_EQ(place.Tree(), (Tree{{"a.txt", "a.txt"}, {"c", "/"}, {"d.txt", "d.txt"}}));
  EXPECT_EQ(state.skipped, std::vector<std::uint32_t>{2});
  EXPECT_EQ(place.moves.size(), 2u) << "one backup per Replace, no restore";
}

TEST_F(CommitEntriesTest, ARememberedSkipOrRenameAnswersEveryLaterClash) {
  place.AddUserFile("a.txt");
  place.AddUserFile("b.txt");
  place.AddUserFolder("c");
  Add("a.txt", kFile);
  Add("b.txt", kFile);
  Add("c", kFile);
  ASSERT_TRUE(Succeeded(Commit({Answer(ConflictChoice::kRename, true)})));
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(place.Tree(), (Tree{{"a.txt", "user"},
                                {"a0000.txt", "a.txt"},
                                {"b.txt", "user"},
                                {"b0000.txt", "b.txt"},
                                {"c", "/"},
                                {"c0000", "c"}}));
}

// Replace moves the existing file to a backup name first; how each later failure ends.
TEST_F(CommitEntriesTest, AReplaceNeverLosesTheExistingFile) {
  struct Case {
    const char* why;
    bool failInstall, failRestore, failMarking, failBackup;
    std::uint16_t code;
    std::string messageStart;
    std::string atName;  // What report.txt holds afterwards.
    bool backupLeft;
  };
  const Case cases[] = {
      {"all goes well", false, false, false, false, 0, "", "report.txt", false},
      {"the install fails: the original is put back", true, false, false, false, 4,
       "commit file without overwrite error=5; committed entries=0", "user", false},
      {"the install and the way back fail", true, true, false, false, 14,
       "original retained for recovery at ", "", true},
      {"the backup cannot be marked for deletion", false, false, true, false, 14,
       "replacement installed; original retained at ", "report.txt", true},
      {"the backup cannot be made", false, false, false, true, 4,
       "backup original: commit file without overwrite error=5; committed entries=0", "user",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    place.items.clear();
    place.moves.clear();
    place.AddUserFile("report.txt");
    place.failRestore = c.failRestore;
    place.failMarking = c.failMarking;
    place.failBackup = c.failBackup;
    place.installFailure = [&](const std::wstring&) -> std::optional<Error> {
      if (c.failInstall) return Error(4, "commit file without overwrite error=5");
      return std::nullopt;
    };
    const Result<void> result = CommitSingle("report.txt", kFile, kReplace);

    std::string backup;
    for (const auto& [name, content] : place.Tree()) {
      if (name.starts_with(".Quillbay-backup-")) backup = name;
    }
    if (c.code == 0) {
      EXPECT_TRUE(Succeeded(result));
    } else if (FailureOf(result)) {
      EXPECT_EQ(result.error->code, c.code);
      EXPECT_TRUE(result.error->message.starts_with(c.messageStart)) << result.error->message;
      if (c.backupLeft) {
        EXPECT_NE(result.error->message.find(backup), std::string::npos)
            << "the error names where the original is: " << result.error->message;
      }
    }
    EXPECT_EQ(!backup.empty(), c.backupLeft);
    if (c.backupLeft) {
      EXPECT_EQ(place.Tree().at(backup), "user") << "the original, kept";
    }
    EXPECT_EQ(backup.size(), c.backupLeft ? 17u + 32u : 0u);
    if (c.atName.empty()) {
      EXPECT_FALSE(place.Tree().contains("report.txt"));
    } else {
      EXPECT_EQ(place.Tree().at("report.txt"), c.atName);
    }
    if (c.failInstall) {
      EXPECT_EQ(place.moves.back(),
                "transfer=" + FileTransferIdToHex(ready.transferId) + " entry=1 operation=restore");
      EXPECT_EQ(lastStage, "restore_original");
      EXPECT_TRUE(lastRename.ends_with(
          c.failRestore ? " restore={commit file without overwrite error=5}" : " restore={ok}"))
          << lastRename;
    }
  }
}

TEST_F(CommitEntriesTest, CancelTimeoutsAndImpossibleAnswersEndTheCommit) {
  struct Case {
    const char* why;
    bool asking;
    FileConflictDecision answer;
    std::function<void(CommitEntriesTest&)> duringAsk;
    std::uint16_t code;
    std::string message;
  };
  const auto late = [](CommitEntriesTest& t) { t.place.now += std::chrono::seconds(1801); };
  const Case cases[] = {
      {"a clash without a callback", false, kSkip, nullptr, 6,
       "destination name already exists; committed entries=1"},
      {"the user cancels", true, Answer(ConflictChoice::kCancel, true), nullptr, 12,
       "conflict cancelled; committed entries=1"},
      {"cancelled while the user decided", true, kSkip,
       [](CommitEntriesTest& t) { t.cancel = true; }, 12,
       "transfer cancelled; committed entries=1"},
      {"the user took longer than the commit may", true, kSkip, late, 10,
       "conflict resolution timed out; committed entries=1"},
      {"Replace for a folder over a file", true, kReplace, nullptr, 5,
       "cannot replace a file with a directory or a directory with a file; committed entries=1"},
      {"an answer that is no choice", true, Answer(7), nullptr, 5,
       "cannot replace a file with a directory or a directory with a file; committed entries=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FileTransferSession one;
    FileTransferSession::Impl& oneState = one.StateForTesting();
    place.items.clear();
    place.now = {};
    place.AddUserFile("Photos");
    cancel = false;
    for (const char* path : {"first.txt", "Photos", "Photos/a.jpg"}) {
      FileTransferSession::Entry entry;
      entry.packet.entry = static_cast<std::uint32_t>(oneState.entries.size() + 1);
      entry.packet.text = path;
      entry.packet.kind = std::string(path) == "Photos" ? kFolder : kFile;
      oneState.entries.push_back(std::move(entry));
    }
    FileConflictCallback conflict;
    if (c.asking) {
      conflict = [&](const FileConflictRequest&) -> Result<FileConflictDecision> {
        if (c.duringAsk) c.duringAsk(*this);
        return c.answer;
      };
    }
    const CommitInput input{ready, FakeCommitDestination::Path(""), manifestKeys, cancel, conflict};
    ExpectError(CommitEntries(oneState, input, place), c.code, c.message);
    EXPECT_EQ(place.Tree(), (Tree{{"Photos", "user"}, {"first.txt", "first.txt"}}))
        << "what was committed stays, nothing after it is";
  }
}

TEST_F(CommitEntriesTest, TheCommitDeadlineCountsFromItsStart) {
  // Each install takes longer than a commit without a callback may take in all.
  place.installFailure = [this](const std::wstring&) -> std::optional<Error> {
    place.now += std::chrono::seconds(31);
    return std::nullopt;
  };
  Add("a.txt", kFile);
  Add("b.txt", kFile);
  Add("c.txt", kFile);
  ExpectError(Commit({}, false), 10, "commit timed out; committed entries=1");

  // With a callback there are 1800 s for the same pace.
  place.items.clear();
  for (FileTransferSession::Entry& entry : state.entries) entry.staged = 1;
  state.committed = 0;
  EXPECT_TRUE(Succeeded(Commit()));
  EXPECT_EQ(state.committed, 3u);
}

TEST_F(CommitEntriesTest, ANameTakenMeanwhileIsTriedAgainUpToTheLimit) {
  int failures = 1;
  place.installFailure = [&](const std::wstring&) -> std::optional<Error> {
    if (failures-- > 0) return Error(6, "commit file without overwrite error=183");
    return std::nullopt;
  };
  ASSERT_TRUE(Succeeded(CommitSingle("a.txt", kFile, std::nullopt)));
  EXPECT_EQ(place.installs, 2);
  EXPECT_EQ(place.Tree(), (Tree{{"a.txt", "a.txt"}}));

  // A name that is free at every look and taken at every install.
  place.installs = 0;
  failures = 1 << 30;
  ExpectError(CommitSingle("b.txt", kFile, std::nullopt), 6,
              "destination repeatedly changed during commit; committed entries=0");
  EXPECT_EQ(place.installs, 10000);
}

TEST_F(CommitEntriesTest, RenameEndsWhenNoSuffixIsLeftOrTheNameGrowsTooLong) {
  place.AddUserFile("report.txt");
  for (int n = 0; n < 10000; ++n) {
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "report%04d.txt", n);
    place.AddUserFile(leaf);
  }
  ExpectError(CommitSingle("report.txt", kFile, kRename), 6,
              "all rename suffixes 0000-9999 are occupied; committed entries=0");

  // A name of 4094 bytes has no room for four more.
  const std::string longName = std::string(4090, 'n') + ".txt";
  place.AddUserFile(longName);
  ExpectError(CommitSingle(longName, kFile, kRename), 5,
              "renamed path exceeds limits; committed entries=0");

  // A name of 252 UTF-16 units would grow to 256, more than a folder holds.
  const std::string wideName = std::string(248, 'w') + ".txt";
  place.AddUserFile(wideName);
  ExpectError(CommitSingle(wideName, kFile, kRename), 5,
              "renamed path exceeds limits; committed entries=0");
}

TEST_F(CommitEntriesTest, ACallbackErrorEndsTheCommitWithIt) {
  Add("first.txt", kFile);
  place.AddUserFile("second.txt");
  Add("second.txt", kFile);
  const CommitInput input{ready, FakeCommitDestination::Path(""), manifestKeys, cancel,
                          [](const FileConflictRequest&) -> Result<FileConflictDecision> {
                            return Error(10, "conflict choice timed out");
                          }};
  ExpectError(CommitEntries(state, input, place), 10,
              "conflict choice timed out; committed entries=1");
  EXPECT_EQ(state.stage, "conflict_choice");
}

}  // namespace
}  // namespace Quillbay::Components::Files
