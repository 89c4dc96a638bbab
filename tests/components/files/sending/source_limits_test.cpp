#include "components/files/sending/source_limits.h"

#include <gtest/gtest.h>

#include <limits>

#include "components/files/handles/file_attributes.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "tests/components/files/support/file_fixtures.h"

namespace Quillbay::Components::Files {
namespace {

TEST(SourceLimitsTest, SelectionHoldsOneTo1024ItemsOnAnEmptySession) {
  EXPECT_TRUE(Succeeded(CheckSourceSelection(1, 0)));
  EXPECT_TRUE(Succeeded(CheckSourceSelection(1024, 0)));
  for (const auto& [count, entries] :
       {std::pair<std::size_t, std::size_t>{0, 0}, {1025, 0}, {1, 1}}) {
    SCOPED_TRACE(count);
    ExpectError(CheckSourceSelection(count, entries), 13, "invalid source selection");
  }
}

TEST(SourceLimitsTest, EntriesAndDepthHaveTheirQuota) {
  EXPECT_TRUE(Succeeded(CheckEntryQuota(99999, 128)));
  ExpectError(CheckEntryQuota(100000, 1), 13, "source entry/depth quota exceeded");
  ExpectError(CheckEntryQuota(0, 129), 13, "source entry/depth quota exceeded");
}

TEST(SourceLimitsTest, TotalStopsShortOfOverflow) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = kMax - 10;
  EXPECT_TRUE(Succeeded(AddSourceBytes(total, 10)));
  EXPECT_EQ(total, kMax);
  ExpectError(AddSourceBytes(total, 1), 13, "source size overflow");
  EXPECT_EQ(total, kMax) << "unchanged by a refused addition";
}

TEST(SourceLimitsTest, SenderNeedsAChunkSizeAndEntries) {
  EXPECT_TRUE(Succeeded(CheckSenderState(1, 1)));
  EXPECT_TRUE(Succeeded(CheckSenderState(kMaxChunkBytes, 1)));
  ExpectError(CheckSenderState(0, 1), 11, "invalid sender state");
  ExpectError(CheckSenderState(kMaxChunkBytes + 1, 1), 11, "invalid sender state");
  ExpectError(CheckSenderState(1024, 0), 11, "invalid sender state");
}

TEST(SourceLimitsTest, ChunksCoverAFileExactly) {
  struct Case {
    std::uint64_t size;
    std::uint32_t chunk;
    std::vector<std::uint32_t> pieces;
  };
  const Case cases[] = {
      {1, 262144, {1}},   {262144, 262144, {262144}}, {262145, 262144, {262144, 1}},
      {10, 4, {4, 4, 2}}, {3, 1, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint32_t> pieces;
    for (std::uint64_t offset = 0; offset < c.size; offset += pieces.back()) {
      pieces.push_back(NextChunkBytes(c.size, offset, c.chunk));
    }
    EXPECT_EQ(pieces, c.pieces);
  }
  // A file beyond 4 GiB still gets whole chunks.
  EXPECT_EQ(NextChunkBytes(1ull << 33, 1ull << 32, 262144), 262144u);
}

TEST(SourceLimitsTest, ModesFollowKindAndReadOnly) {
  using namespace FileAttribute;
  EXPECT_EQ(EntryMode(EntryKind::kFile, kNormal), 420u);
  EXPECT_EQ(EntryMode(EntryKind::kFile, kReadOnly), 292u);
  EXPECT_EQ(EntryMode(EntryKind::kDirectory, kDirectory), 493u);
  EXPECT_EQ(EntryMode(EntryKind::kDirectory, kDirectory | kReadOnly), 365u);
  EXPECT_EQ(EntryMode(EntryKind::kLink, kReparsePoint | kReadOnly), 511u);
  EXPECT_EQ(LinkTargetKind(kReparsePoint | kDirectory), 2);
  EXPECT_EQ(LinkTargetKind(kReparsePoint), 1);
}

}  // namespace
}  // namespace Quillbay::Components::Files
