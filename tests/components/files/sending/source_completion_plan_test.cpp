#include "components/files/sending/source_completion_plan.h"

#include <gtest/gtest.h>

#include "tests/components/files/support/file_fixtures.h"

namespace Quillbay::Components::Files {
namespace {

// 1 top/, 2 top/a, 3 top/sub/, 4 top/sub/b, 5 top/sub/c, 6 top/subway (a file whose name
// starts like the folder's), 7 other.
const std::vector<ManifestItem> kManifest = {
    {"top", true},        {"top/a", false},      {"top/sub", true}, {"top/sub/b", false},
    {"top/sub/c", false}, {"top/subway", false}, {"other", false},
};

std::vector<std::uint32_t> Retained(const std::vector<bool>& flags) {
  std::vector<std::uint32_t> entries;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) entries.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return entries;
}

TEST(SourceCompletionPlanTest, SkippedEntriesKeepEveryFolderAboveThem) {
  struct Case {
    std::vector<std::uint32_t> skipped;
    std::vector<std::uint32_t> retained;
    const char* why;
  };
  const Case cases[] = {
      {{}, {}, "nothing skipped, everything goes"},
      {{4}, {1, 3, 4}, "a file deep down keeps both its folders"},
      {{2}, {1, 2}, "a file keeps its folder, not its neighbours"},
      {{3, 4, 5}, {1, 3, 4, 5}, "a skipped folder with all it holds"},
      {{6}, {1, 6}, "a name that begins like a folder's is not inside it"},
      {{7}, {7}, "a top-level file keeps nothing else"},
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, "a whole skipped tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Result<std::vector<bool>> plan = PlanSourceRetention(kManifest, c.skipped);
    ASSERT_TRUE(Succeeded(plan));
    EXPECT_EQ(Retained(*plan.value), c.retained);
  }
}

TEST(SourceCompletionPlanTest, SkippedListMustRiseWithinTheManifestAndCoverSkippedFolders) {
  struct Case {
    std::vector<std::uint32_t> skipped;
    const char* message;
    const char* why;
  };
  const Case cases[] = {
      {{3, 2}, "invalid skipped entry ID", "falling"},
      {{2, 2}, "invalid skipped entry ID", "repeated"},
      {{0}, "invalid skipped entry ID", "no entry 0"},
      {{8}, "invalid skipped entry ID", "past the last entry"},
      {{3}, "incomplete skipped subtree", "a folder without what it holds"},
      {{3, 4}, "incomplete skipped subtree", "a folder with part of what it holds"},
      {{1, 3, 4, 5}, "incomplete skipped subtree", "the top folder without all of it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectError(PlanSourceRetention(kManifest, c.skipped), 11, c.message);
  }
}

TEST(SourceCompletionPlanTest, ResultTellsTheOutcome) {
  FileTransferPacket ids;
  ids.type = FileTransferType::kAckSkipped;
  ids.offerId.fill(2);
  ids.transferId.fill(3);
  struct Case {
    bool isCut;
    CutOutcome cut;
    std::size_t skipped;
    std::uint8_t status;
    std::uint16_t code;
    std::uint32_t count;
    const char* text;
  };
  const Case cases[] = {
      {false, {}, 0, 0, 0, 0, "Copy completed"},
      {false, {}, 2, 0, 0, 0, "Copy completed; skipped entries=2"},
      {true, {std::nullopt, true, 5, {}}, 0, 1, 0, 5, "Cut completed"},
      {true, {std::nullopt, true, 4, {}}, 1, 1, 0, 4, "Cut completed; skipped entries retained=1"},
      {true,
       {std::uint16_t{8}, false, 0, "Cut source changed"},
       0,
       2,
       8,
       0,
       "Cut incomplete; received data retained, undeleted source retained"},
      {true,
       {std::uint16_t{4}, true, 3, "delete Cut source error=5"},
       2,
       3,
       4,
       3,
       "Cut incomplete; received data retained, undeleted source retained; skipped entries "
       "retained=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const FileTransferPacket fres = BuildSourceResult(ids, c.isCut, c.cut, c.skipped);
    EXPECT_EQ(fres.type, FileTransferType::kResult);
    EXPECT_EQ(fres.transferId, ids.transferId);
    EXPECT_EQ(fres.status, c.status);
    EXPECT_EQ(fres.code, c.code);
    EXPECT_EQ(fres.resultCount, c.count);
    EXPECT_EQ(fres.text, c.text);
    EXPECT_FALSE(FileTransferPacket::Encode(fres).empty()) << "the peer's decoder takes it";
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
