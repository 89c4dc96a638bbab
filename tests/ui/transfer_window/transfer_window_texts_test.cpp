// The texts of a received transfer's panel and of the conflict card: sizes in binary units at
// their boundaries, the percent that never reads 100 before the transfer completed, and the
// texts chosen by phase, operation and which names are known.
#include "ui/transfer_window/transfer_window_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace Quillbay::UI {
namespace {

using Phase = TransferPhase;

TransferStatus Row(Phase phase, bool totalKnown = false, std::uint64_t transferred = 0,
                   std::uint64_t total = 0) {
  TransferStatus row;
  row.transferId = "0123456789abcdef0123456789abcdef";
  row.title = L"report.pdf";
  row.phase = phase;
  row.totalKnown = totalKnown;
  row.transferredBytes = transferred;
  row.totalBytes = total;
  return row;
}

TEST(TransferWindowTexts, SizesInBinaryUnitsWithOneDecimal) {
  struct Case {
    std::uint64_t bytes;
    const wchar_t* text;
  };
  const Case cases[] = {
      {0, L"0 bytes"},
      {1023, L"1023 bytes"},
      {1024, L"1.0 KiB"},
      {1536, L"1.5 KiB"},
      {1048575, L"1024.0 KiB"},  // Below 1 MiB stays in KiB and is rounded only when printed.
      {1048576, L"1.0 MiB"},
      {5ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024, L"5.5 GiB"},
      {1ull << 40, L"1.0 TiB"},
      {1ull << 50, L"1.0 PiB"},
      {std::numeric_limits<std::uint64_t>::max(), L"16.0 EiB"},  // No unit past EiB.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(SizeText(c.bytes), c.text);
  }
}

TEST(TransferWindowTexts, PercentIsWholeAndReaches100OnlyOnCompletion) {
  constexpr std::uint64_t kHuge = 1ull << 62;
  struct Case {
    TransferStatus row;
    std::uint32_t percent;
    const char* why;
  };
  const Case cases[] = {
      {Row(Phase::kTransferring, false, 500, 1000), 0, "total not known yet"},
      {Row(Phase::kVerifying, true, 0, 0), 0, "an empty transfer"},
      {Row(Phase::kTransferring, true, 1, 3), 33, "rounded down"},
      {Row(Phase::kTransferring, true, 999, 1000), 99, "just below the end"},
      {Row(Phase::kVerifying, true, 1000, 1000), 99, "all bytes moved but not confirmed"},
      {Row(Phase::kTransferring, true, 2000, 1000), 99, "more than the total is the total"},
      {Row(Phase::kCompleted, false, 0, 0), 100, "completed, whatever the figures"},
      {Row(Phase::kFailed, true, 250, 1000), 25, "a failed row keeps its share"},
      {Row(Phase::kTransferring, true, kHuge, 4 * kHuge - 1), 25,
       "100 times the byte count passes 2^64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RowProgressPercent(c.row), c.percent);
  }
}

TEST(TransferWindowTexts, RowLinesFollowThePhaseAndTheOperation) {
  TransferStatus move = Row(Phase::kFinishing);
  move.cut = true;
  TransferStatus withDetail = Row(Phase::kFailed);
  withDetail.detail = L"Remote error: disk full";
  struct Case {
    TransferStatus row;
    const wchar_t* heading;
    const wchar_t* status;
    const char* why;
  };
  const Case cases[] = {
      {Row(Phase::kTransferring), L"Receiving files", L"Receiving files\u2026",
       "the window shows only received transfers"},
      {move, L"Moving files", L"Confirming and finishing the move\u2026", "a Cut"},
      {Row(Phase::kCompleted), L"Transfer complete", L"All files confirmed and saved", "done"},
      {Row(Phase::kCancelled), L"Transfer cancelled",
       L"Cancelled. Unconfirmed source files are kept.", "cancelled"},
      {withDetail, L"Transfer incomplete", L"Remote error: disk full", "the detail wins"},
      {Row(static_cast<Phase>(11)), L"Receiving files", L"", "a phase past the scale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RowHeading(c.row), c.heading);
    EXPECT_EQ(RowStatusLine(c.row), c.status);
  }
  EXPECT_EQ(RowWindowTitle(Row(Phase::kCompleted)),
            L"Transfer complete \u00B7 report.pdf \u00B7 All files confirmed and saved");
}

TEST(TransferWindowTexts, ProgressPeerAndItemTexts) {
  EXPECT_EQ(RowProgressText(Row(Phase::kWaitingForSource, true, 0, 10)),
            L"Waiting for source\u2026");
  EXPECT_EQ(RowProgressText(Row(Phase::kConnecting)), L"Calculating size\u2026");
  EXPECT_EQ(RowProgressText(Row(Phase::kTransferring, true, 1536, 1048576)), L"1.5 KiB / 1.0 MiB");

  TransferStatus row = Row(Phase::kTransferring);
  row.itemCount = 1;
  EXPECT_EQ(RowPeerLine(row, L""), L"From Other computer  \u00B7 1 item");
  EXPECT_EQ(RowPeerLine(row, L"Laptop"), L"From Laptop  \u00B7 1 item");
  row.peerName = L"Desk";
  row.itemCount = 3;
  EXPECT_EQ(RowPeerLine(row, L"Laptop"), L"From Desk  \u00B7 3 items") << "the row's own peer";
  EXPECT_EQ(ItemCountText(0), L"0 items");

  row.title.clear();
  EXPECT_EQ(RowTitle(row), L"Receiving files") << "no title: the heading stands in";
}

TEST(TransferWindowTexts, RowButtonOffersCancelOnlyWhileRunning) {
  for (std::uint32_t value = 0; value <= 11; ++value) {
    SCOPED_TRACE(value);
    const auto phase = static_cast<Phase>(value);
    EXPECT_EQ(RowButtonEnabled(phase), value < 7 || value > 10);
    EXPECT_EQ(RowIsActive(phase), value < 7);
  }
}

TEST(TransferWindowTexts, ConflictCardNamesTheItemAndItsFolder) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* folder;
  };
  const Case cases[] = {
      {L"C:\\Users\\me\\Desktop\\report.pdf", L"report.pdf", L"C:\\Users\\me\\Desktop"},
      {L"D:\\report.pdf", L"report.pdf", L"D:\\"},
      {L"\\\\server\\share\\photos", L"photos", L"\\\\server\\share"},
      {L"report.pdf", L"report.pdf", L"Destination folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    EXPECT_EQ(ConflictFileName(c.path), c.name);
    EXPECT_EQ(ConflictFolder(c.path), c.folder);
  }
  EXPECT_EQ(ConflictHint(true), L"Choose what to do with the incoming item.");
  EXPECT_EQ(ConflictHint(false),
            L"A file cannot replace a folder, or a folder cannot replace a file.");
}

}  // namespace
}  // namespace Quillbay::UI
