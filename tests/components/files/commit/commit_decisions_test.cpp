// The commit's pure steps on both builds: the names a Rename tries and when a remembered
// answer settles a clash.
#include "components/files/commit/commit_decisions.h"

#include <gtest/gtest.h>

#include "components/files/protocol/file_transfer_packet.h"

namespace Quillbay::Components::Files {
namespace {

TEST(CommitDecisionsTest, RenameCandidatesKeepTheExtension) {
  struct Case {
    const char* leaf;
    bool folder;
    std::uint32_t n;
    const char* candidate;
  };
  const Case cases[] = {
      {"report.txt", false, 0, "report0000.txt"},
      {"report.txt", false, 1, "report0001.txt"},
      {"report.txt", false, 9999, "report9999.txt"},
      {"archive.tar.gz", false, 12, "archive.tar0012.gz"},  // Only the last extension.
      {".profile", false, 3, ".profile0003"},               // Its only dot begins it: no extension.
      {"README", false, 0, "README0000"},
      {"Photos", true, 0, "Photos0000"},
      {"v1.2", true, 5, "v1.20005"},  // A folder keeps its whole name as the stem.
      {"\xC3\xA9t\xC3\xA9.doc", false, 7,
       "\xC3\xA9t\xC3\xA9"
       "0007.doc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    EXPECT_EQ(RenameCandidateLeaf(c.leaf, c.folder, c.n), c.candidate);
  }
}

TEST(CommitDecisionsTest, RelativePathsSplitAtTheirLastSlash) {
  EXPECT_EQ(SplitRelativePath("a/b/c.txt").parent, "a/b");
  EXPECT_EQ(SplitRelativePath("a/b/c.txt").leaf, "c.txt");
  EXPECT_EQ(SplitRelativePath("top").parent, "");
  EXPECT_EQ(SplitRelativePath("top").leaf, "top");
}

TEST(CommitDecisionsTest, OnlyFilesReplaceFiles) {
  EXPECT_TRUE(ReplaceAllowed(false, EntryKind::kFile));
  EXPECT_FALSE(ReplaceAllowed(true, EntryKind::kFile)) << "a file over a folder";
  EXPECT_FALSE(ReplaceAllowed(false, EntryKind::kDirectory)) << "a folder over a file";
  EXPECT_FALSE(ReplaceAllowed(false, EntryKind::kLink)) << "a link over a file";
}

TEST(CommitDecisionsTest, ARememberedAnswerSettlesOnlyClashesItCanSettle) {
  using Choice = std::uint32_t;
  struct Case {
    const char* why;
    std::optional<FileConflictDecision> remembered;
    bool replaceAllowed;
    bool uses;
  };
  const auto kept = [](Choice choice) { return FileConflictDecision{choice, 1}; };
  const Case cases[] = {
      {"nothing remembered", std::nullopt, true, false},
      {"Replace where replacing is allowed", kept(ConflictChoice::kReplace), true, true},
      {"Replace at a folder/file clash", kept(ConflictChoice::kReplace), false, false},
      {"Skip anywhere", kept(ConflictChoice::kSkip), false, true},
      {"Rename anywhere", kept(ConflictChoice::kRename), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(UsesRememberedDecision(c.remembered, c.replaceAllowed), c.uses);
  }
  EXPECT_TRUE(KeepsForRemainingClashes({ConflictChoice::kSkip, 1}));
  EXPECT_TRUE(KeepsForRemainingClashes({ConflictChoice::kRename, 0x101})) << "the low byte";
  EXPECT_FALSE(KeepsForRemainingClashes({ConflictChoice::kSkip, 0x100})) << "the low byte only";
  EXPECT_FALSE(KeepsForRemainingClashes({ConflictChoice::kCancel, 1}));
  EXPECT_FALSE(KeepsForRemainingClashes({ConflictChoice::kReplace, 0}));
}

}  // namespace
}  // namespace Quillbay::Components::Files
