// The sender on real trees, on both builds: what the scan makes of a selection and what it
// refuses, and what CompleteSource keeps, deletes and answers. The host build adds links,
// sources changed behind the sender's back and SendFiles over a real channel
// (file_transfer_sender_posix_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "components/files/sending/source_completion_plan.h"
#include "components/files/transfer/file_transfer_session.h"
#include "components/files/transfer/file_transfer_session_impl.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Testing::EntryOf;
using Testing::MarkSent;
using Testing::TransferIds;
using Testing::TreeBelow;
using Testing::WriteFileAt;

class SenderTest : public ::testing::Test {
 protected:
  std::filesystem::path At(const std::string& relative) const {
    return root / Testing::Utf8Path(relative);
  }

  Result<void> Scan(const std::vector<std::string>& items, bool isCut) {
    std::vector<std::filesystem::path> sources;
    for (const std::string& item : items) sources.push_back(At(item));
    return session->Scan(sources, isCut, cancel);
  }

  const Quillbay::Testing::TempFolder root;
  std::atomic<bool> cancel{false};
  // What is on the disk once the session has let go of every handle: the windows build's
  // handles keep others from listing the folders they hold.
  std::set<std::string> TreeAfterSession() {
    session.reset();
    return TreeBelow(root.Path());
  }

  std::unique_ptr<FileTransferSession> session = std::make_unique<FileTransferSession>();
};

TEST_F(SenderTest, ScanBuildsTheManifestInTreeOrder) {
  WriteFileAt(root.Path(), "top/a.txt", "alpha");
  WriteFileAt(root.Path(), "top/sub/b.txt", "bravo!");
  WriteFileAt(root.Path(), "top/sub/empty.txt", "");
  WriteFileAt(root.Path(), "c.txt", "charlie");
  std::filesystem::permissions(At("c.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  // A trailing separator still names the folder.
  ASSERT_TRUE(Succeeded(Scan({"top/", "c.txt"}, false)));

  const auto& entries = session->StateForTesting().entries;
  ASSERT_EQ(entries.size(), 6u);
  std::map<std::string, const FileTransferSession::Entry*> byPath;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].packet.entry, i + 1);
    EXPECT_EQ(entries[i].packet.type, FileTransferType::kMetadata);
    EXPECT_TRUE(entries[i].handle.IsOpen());
    byPath[entries[i].packet.text] = &entries[i];
  }
  EXPECT_EQ(entries[0].packet.text, "top") << "a folder comes before what it holds";
  EXPECT_EQ(entries[5].packet.text, "c.txt") << "sources in the order given";
  EXPECT_LT(byPath.at("top/sub")->packet.entry, byPath.at("top/sub/b.txt")->packet.entry);

  struct Expected {
    const char* path;
    std::uint8_t kind;
    std::uint64_t size;
    std::uint32_t mode;
  };
  const Expected expected[] = {
      {"top", EntryKind::kDirectory, 0, 0755},
      {"top/a.txt", EntryKind::kFile, 5, 0644},
      {"top/sub", EntryKind::kDirectory, 0, 0755},
      {"top/sub/b.txt", EntryKind::kFile, 6, 0644},
      {"top/sub/empty.txt", EntryKind::kFile, 0, 0644},
      {"c.txt", EntryKind::kFile, 7, 0444},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.path);
    const FileTransferPacket& packet = byPath.at(e.path)->packet;
    EXPECT_EQ(packet.kind, e.kind);
    EXPECT_EQ(packet.size, e.size);
    EXPECT_EQ(packet.mode, e.mode);
    EXPECT_TRUE(Testing::EncodesAsSent(packet));
  }
  EXPECT_EQ(session->TotalBytes(), 18u);
  EXPECT_EQ(session->EntryCount(), 6u);
  EXPECT_EQ(session->StateForTesting().stage, "source_scan");
  std::filesystem::permissions(At("c.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

TEST_F(SenderTest, ScanRefusesWhatTheDestinationCouldNotHold) {
  WriteFileAt(root.Path(), "x/report.txt", "1");
  WriteFileAt(root.Path(), "y/report.txt", "2");
  WriteFileAt(root.Path(), "x/Notes.txt", "3");
  WriteFileAt(root.Path(), "y/NOTES.TXT", "4");
  WriteFileAt(root.Path(), "x/Docs/a.txt", "5");
  WriteFileAt(root.Path(), "y/docs/a.txt", "6");
  WriteFileAt(root.Path(),
              "x/\xC3\x89"
              "cole.txt",
              "7");  // Precomposed E with acute.
  WriteFileAt(root.Path(),
              "y/E\xCC\x81"
              "cole.txt",
              "8");  // E and a combining acute.
  WriteFileAt(root.Path(), "z/inner.txt", "9");
  WriteFileAt(root.Path(), "h/one.txt", "10");
  std::filesystem::create_hard_link(At("h/one.txt"), At("h/two.txt"));

  struct Case {
    std::vector<std::string> items;
    bool isCut;
    std::uint16_t code;
    const char* message;
  };
  const Case cases[] = {
      {{"x/report.txt", "y/report.txt"}, false, 5, "unsafe or colliding source names"},
      {{"x/Notes.txt", "y/NOTES.TXT"}, false, 5, "unsafe or colliding source names"},
      {{"x/Docs", "y/docs"}, false, 5, "unsafe or colliding source names"},
      {{"x/\xC3\x89"
        "cole.txt",
        "y/E\xCC\x81"
        "cole.txt"},
       false,
       5,
       "unsafe or colliding source names"},
      // The folder holds the file: one object would be sent twice.
      {{"z", "z/inner.txt"}, false, 5, "duplicate source identity"},
      {{"h/one.txt", "h/two.txt"}, false, 5, "duplicate source identity"},
      {{"h/one.txt"}, true, 1, "Cut of hard-linked files unsupported"},
      {{}, false, 13, "invalid source selection"},
      {{"x/missing.txt"}, false, 3, "source attributes error=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + (" " + (c.items.empty() ? std::string() : c.items.back())));
    FileTransferSession fresh;
    std::vector<std::filesystem::path> sources;
    for (const std::string& item : c.items) sources.push_back(At(item));
    ExpectError(fresh.Scan(sources, c.isCut, cancel), c.code, c.message);
  }

  ASSERT_TRUE(Succeeded(Scan({"x/report.txt"}, false)));
  ExpectError(Scan({"y/report.txt"}, false), 13, "invalid source selection");
  FileTransferSession cancelled;
  cancel = true;
  ExpectError(cancelled.Scan({At("x")}, false, cancel), 12, "transfer cancelled");
}

// A selected folder is depth 1: 127 folders below it put an item at depth 128.
TEST_F(SenderTest, DepthOf128PassesAnd129IsRefused) {
  std::string chain = "top";
  for (int depth = 2; depth <= 128; ++depth) chain += "/d";
  ASSERT_TRUE(std::filesystem::create_directories(At(chain)));
  ASSERT_TRUE(Succeeded(Scan({"top"}, false)));
  EXPECT_EQ(session->EntryCount(), 128u);

  ASSERT_TRUE(std::filesystem::create_directories(At(chain + "/d")));
  FileTransferSession deeper;
  ExpectError(deeper.Scan({At("top")}, false, cancel), 13, "source entry/depth quota exceeded");
}

TEST_F(SenderTest, CutKeepsASkippedFileAndEveryFolderAboveIt) {
  for (const char* file : {"top/a.txt", "top/sub/b.txt", "top/sub/c.txt", "top/other/e.txt"}) {
    WriteFileAt(root.Path(), file, file);
  }
  WriteFileAt(root.Path(), "f.txt", "f");
  ASSERT_TRUE(Succeeded(Scan({"top", "f.txt"}, true)));
  MarkSent(*session);

  const Result<FileTransferPacket> result =
      session->CompleteSource(TransferIds(), true, cancel, {EntryOf(*session, "top/sub/b.txt")});
  ASSERT_TRUE(Succeeded(result));
  const FileTransferPacket& fres = *result.value;
  EXPECT_EQ(fres.type, FileTransferType::kResult);
  EXPECT_EQ(fres.transferId, TransferIds().transferId);
  EXPECT_EQ(fres.status, 1);
  EXPECT_EQ(fres.code, 0);
  EXPECT_EQ(fres.text, "Cut completed; skipped entries retained=1");
  EXPECT_EQ(fres.resultCount, 4u) << "a, c, e and f";
  EXPECT_FALSE(FileTransferPacket::Encode(fres).empty());
  // Never twice: a second completion deletes nothing, not even what the first one kept.
  ExpectError(session->CompleteSource(TransferIds(), true, cancel, {}), 11,
              "duplicate or premature source completion");
  EXPECT_EQ(TreeAfterSession(), (std::set<std::string>{"top", "top/sub", "top/sub/b.txt"}));
}

TEST_F(SenderTest, CopyCompletionDeletesNothingAndRunsOnce) {
  WriteFileAt(root.Path(), "top/a.txt", "a");
  WriteFileAt(root.Path(), "top/b.txt", "b");
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  ExpectError(session->CompleteSource(TransferIds(), true, cancel, {}), 11,
              "duplicate or premature source completion");
  MarkSent(*session);

  const Result<FileTransferPacket> result =
      session->CompleteSource(TransferIds(), false, cancel, {EntryOf(*session, "top/b.txt")});
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.value->status, 0);
  EXPECT_EQ(result.value->text, "Copy completed; skipped entries=1");
  EXPECT_EQ(result.value->resultCount, 0u);
  ExpectError(session->CompleteSource(TransferIds(), true, cancel, {}), 11,
              "duplicate or premature source completion");
  EXPECT_EQ(TreeAfterSession(), (std::set<std::string>{"top", "top/a.txt", "top/b.txt"}));
}

TEST_F(SenderTest, BadSkippedListsChangeNothing) {
  WriteFileAt(root.Path(), "top/sub/a.txt", "a");
  WriteFileAt(root.Path(), "top/sub/b.txt", "b");
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  MarkSent(*session);
  const std::uint32_t sub = EntryOf(*session, "top/sub");
  const std::uint32_t a = EntryOf(*session, "top/sub/a.txt");
  ExpectError(session->CompleteSource(TransferIds(), true, cancel, {a, sub}), 11,
              "invalid skipped entry ID");
  ExpectError(session->CompleteSource(TransferIds(), true, cancel, {sub}), 11,
              "incomplete skipped subtree");
  // Refused answers do not count as the completion.
  const Result<FileTransferPacket> result =
      session->CompleteSource(TransferIds(), false, cancel, {});
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.value->text, "Copy completed");
  EXPECT_EQ(TreeAfterSession().size(), 4u);
}

// Something dropped into a folder after the scan keeps that folder from going; everything
// else goes, and the answer says the Cut is incomplete.
TEST_F(SenderTest, CutThatCannotDeleteAFolderReportsWhatItDid) {
  WriteFileAt(root.Path(), "top/keep/a.txt", "a");
  WriteFileAt(root.Path(), "top/b.txt", "b");
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  MarkSent(*session);
  WriteFileAt(root.Path(), "top/keep/new.txt", "arrived later");

  const Result<FileTransferPacket> result =
      session->CompleteSource(TransferIds(), true, cancel, {});
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.value->status, 3) << "something was deleted";
  EXPECT_EQ(result.value->code, 14) << "a folder that is not empty";
  EXPECT_EQ(result.value->text,
            "Cut incomplete; received data retained, undeleted source retained");
  EXPECT_EQ(result.value->resultCount, 2u);
  EXPECT_FALSE(FileTransferPacket::Encode(*result.value).empty());
  EXPECT_EQ(TreeAfterSession(), (std::set<std::string>{"top", "top/keep", "top/keep/new.txt"}));
}

TEST_F(SenderTest, CancelledCutDeletesNothing) {
  WriteFileAt(root.Path(), "top/a.txt", "a");
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  MarkSent(*session);
  cancel = true;
  const Result<FileTransferPacket> result =
      session->CompleteSource(TransferIds(), true, cancel, {});
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.value->status, 2);
  EXPECT_EQ(result.value->code, 12);
  EXPECT_EQ(TreeAfterSession(), (std::set<std::string>{"top", "top/a.txt"}));
}

// A Cut's limit is on a stall, not on the work: a Cut whose steps come at most 30 s apart
// completes however long it takes in all, while 31 s without a step gives up before anything
// is deleted. The clock moves each time the Cut looks at it.
TEST_F(SenderTest, ACutGivesUpOnlyAfterAStallHoweverLongItTakes) {
  struct Case {
    const char* why;
    std::chrono::seconds step;
    std::uint8_t status;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"10 s a look, minutes in all", std::chrono::seconds(10), 1, 0},
      {"31 s without a step", std::chrono::seconds(31), 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (int i = 0; i < 8; ++i) WriteFileAt(root.Path(), "top/" + std::to_string(i), "data");
    FileTransferSession cut;
    ASSERT_TRUE(Succeeded(cut.Scan({At("top")}, true, cancel)));
    MarkSent(cut);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    cut.StateForTesting().cutClockForTesting = [now, step = c.step] { return *now += step; };
    const Result<FileTransferPacket> result = cut.CompleteSource(TransferIds(), true, cancel, {});
    ASSERT_TRUE(Succeeded(result));
    EXPECT_EQ(result.value->status, c.status);
    EXPECT_EQ(result.value->code, c.code);
    if (c.status == 1) {
      EXPECT_GT(*now - std::chrono::steady_clock::time_point(), std::chrono::minutes(3));
    } else {
      EXPECT_EQ(result.value->resultCount, 0u) << "nothing deleted";
    }
  }
  EXPECT_EQ(TreeAfterSession().size(), 9u) << "the second Cut kept all it held";
}

// Which holds let a Cut skip reading a file again: on Windows the scan's handle keeps every
// writer out, so nothing is read again; on the host build a writer gets in, so every file is.
TEST_F(SenderTest, ACutReadsAgainOnlyWhatItsHoldDidNotKeepFromWriters) {
  WriteFileAt(root.Path(), "top/a.txt", "a");
  WriteFileAt(root.Path(), "top/b.txt", "b");
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  MarkSent(*session);
  const bool writerGetsIn =
      std::ofstream(At("top/a.txt"), std::ios::binary | std::ios::app).is_open();
  EXPECT_EQ(writerGetsIn, !SourceHoldForbidsWriting());
  std::size_t readAgain = 0;
  session->StateForTesting().beforeCutRereadForTesting = [&](std::size_t) { ++readAgain; };
  const Result<FileTransferPacket> result =
      session->CompleteSource(TransferIds(), true, cancel, {});
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.value->status, 1);
  EXPECT_EQ(readAgain, SourceHoldForbidsWriting() ? 0u : 2u);
  EXPECT_EQ(TreeAfterSession(), std::set<std::string>());
}

}  // namespace
}  // namespace Quillbay::Components::Files
