// The transfer table: the phase rules as a machine, progress that never goes back or beyond the
// total, totals on finished rows, and a new row clearing the finished ones.
#include "features/file_transfer/transfer_status_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quillbay::Features {
namespace {

using Phase = TransferPhase;

// Drives the transfer table through its calls: a test adds rows, changes them by id and reads the
// result back through Snapshot. Row gives known starting values, 4,000,000 of 5,000,000 bytes and
// the detail "before", so that a change and a refusal both show. Looped cases get a fresh table,
// because adding a row also removes finished ones.
TransferStatus Row(const std::string& id, Phase phase, std::wstring detail = L"before") {
  TransferStatus row;
  row.transferId = id;
  row.title = L"report.pdf";
  row.detail = std::move(detail);
  row.phase = phase;
  row.totalBytes = 5'000'000;
  row.transferredBytes = 4'000'000;
  return row;
}

// The detail tells a refused change from an accepted one. Asking a cancelling row for
// kTransferring leaves kCancelling with "before"; asking it for kFailed gives kFailed with
// "after".
TEST(TransferStatusTable, PhaseRules) {
  struct Case {
    Phase from;
    Phase asked;
    Phase expected;
    const wchar_t* detail;  // After the change.
    const char* why;
  };
  const Case cases[] = {
      {Phase::kCancelled, Phase::kCompleted, Phase::kCancelled, L"before", "final stays final"},
      {Phase::kCancelled, Phase::kTransferring, Phase::kCancelled, L"before", "final stays final"},
      {Phase::kCompleted, Phase::kFailed, Phase::kCompleted, L"before", "final stays final"},
      {Phase::kFailed, Phase::kCancelled, Phase::kFailed, L"before", "final stays final"},
      {Phase::kCancelling, Phase::kTransferring, Phase::kCancelling, L"before",
       "cancelling keeps its detail and goes nowhere but to an end"},
      {Phase::kCancelling, Phase::kFinishing, Phase::kCancelling, L"before", "not to 6 either"},
      {Phase::kCancelling, Phase::kCancelled, Phase::kCancelled, L"after", "cancelling may end"},
      {Phase::kCancelling, Phase::kFailed, Phase::kFailed, L"after", "cancelling may fail"},
      {Phase::kPreparing, Phase::kConnecting, Phase::kConnecting, L"after", "forwards"},
      {Phase::kVerifying, Phase::kTransferring, Phase::kTransferring, L"after",
       "an unfinished row may go back"},
      {Phase::kWaitingForPeer, Phase::kCancelling, Phase::kCancelling, L"after", "to cancelling"},
      {Phase::kConnecting, Phase::kCancelled, Phase::kCancelled, L"after", "to an end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TransferStatusTable table;
    // The row may be finished already: Add clears the finished rows that were there before, not
    // the one it brings, so at(0) finds it.
    table.Add(Row("a", c.from));
    table.SetPhase("a", c.asked, L"after");
    const TransferStatus row = table.Snapshot().at(0);
    EXPECT_EQ(row.phase, c.expected);
    EXPECT_EQ(row.detail, c.detail);
  }
}

TEST(TransferStatusTable, CompletingCountsEveryByteAndAnEmptyDetailClears) {
  TransferStatusTable table;
  table.Add(Row("a", Phase::kFinishing));
  // Both rows go in before either one finishes; adding this one after the first had completed
  // would remove the first.
  table.Add(Row("b", Phase::kTransferring));
  table.SetPhase("a", Phase::kCompleted, L"Transfer completed");
  table.SetPhase("b", Phase::kCancelling, L"");
  // An id without a row changes nothing and creates nothing, so the count below stays at 2.
  table.SetPhase("nobody", Phase::kFailed, L"ignored");
  const std::vector<TransferStatus> rows = table.Snapshot();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].transferredBytes, 5'000'000u);
  EXPECT_EQ(rows[0].detail, L"Transfer completed");
  EXPECT_EQ(rows[1].transferredBytes, 4'000'000u) << "only completion fills the progress";
  EXPECT_EQ(rows[1].detail, L"");
}

// The stored count becomes the larger of old and reported, then is cut to the total: 900 stored,
// 10 reported and a total of 500 give 500. The phase follows the reported count instead: 10 is
// below 500, so that row is still transferring although its stored count equals the total.
TEST(TransferStatusTable, ProgressNeverGoesBackNorPastTheTotal) {
  struct Case {
    std::uint64_t stored;
    std::uint64_t transferred;
    std::uint64_t total;
    std::uint64_t expected;
    Phase phase;
    const char* why;
  };
  const Case cases[] = {
      {100, 40, 1000, 100, Phase::kTransferring, "a smaller count keeps the stored one"},
      {100, 400, 1000, 400, Phase::kTransferring, "a larger count is taken"},
      {100, 1500, 1000, 1000, Phase::kVerifying, "beyond the total: the total, verifying"},
      {100, 1000, 1000, 1000, Phase::kVerifying, "all of it: verifying"},
      {0, 0, 0, 0, Phase::kVerifying, "0 of 0 is not below the total"},
      {900, 10, 500, 500, Phase::kTransferring, "a smaller total clamps what was stored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TransferStatusTable table;
    TransferStatus row = Row("a", Phase::kConnecting);
    row.transferredBytes = c.stored;
    row.totalBytes = 0;
    table.Add(row);
    table.RecordProgress("a", c.transferred, c.total);
    const TransferStatus after = table.Snapshot().at(0);
    EXPECT_EQ(after.transferredBytes, c.expected);
    EXPECT_EQ(after.totalBytes, c.total);
    EXPECT_TRUE(after.totalKnown);
    EXPECT_EQ(after.phase, c.phase);
    // A progress report clears the detail, here the "before" that Row put in.
    EXPECT_EQ(after.detail, L"");
  }
}

TEST(TransferStatusTable, ProgressAndTotalsLeaveCancellingAndFinishedRowsAlone) {
  for (const Phase phase :
       {Phase::kCancelling, Phase::kCompleted, Phase::kCancelled, Phase::kFailed}) {
    SCOPED_TRACE(static_cast<int>(phase));
    TransferStatusTable table;
    const TransferStatus before = Row("a", phase);
    table.Add(before);
    // Both figures are above the row's own 4,000,000 and 5,000,000, so a report that got through
    // would show in the comparison.
    table.RecordProgress("a", 4'500'000, 6'000'000);
    if (phase != Phase::kCancelling) table.SetTotals("a", 7, 7);
    EXPECT_EQ(table.Snapshot().at(0), before);
  }
  TransferStatusTable table;
  table.Add(Row("a", Phase::kConnecting));
  // A total of 123 is far below the 4,000,000 bytes counted, yet SetTotals does not cut the count
  // to it as a progress report would.
  table.SetTotals("a", 123, 4);
  const TransferStatus row = table.Snapshot().at(0);
  EXPECT_TRUE(row.totalKnown);
  EXPECT_EQ(row.totalBytes, 123u);
  EXPECT_EQ(row.itemCount, 4u);
  EXPECT_EQ(row.transferredBytes, 4'000'000u) << "totals leave the progress alone";
}

// Adding c removes b, adding e removes d, and the last call removes f and the old c, which leaves
// a, e and the new c. The new row goes to the end instead of taking the old one's place.
TEST(TransferStatusTable, AddingDropsFinishedRowsAndTheSameIdAndKeepsTheOrder) {
  TransferStatusTable table;
  table.Add(Row("a", Phase::kTransferring));
  table.Add(Row("b", Phase::kCompleted));
  table.Add(Row("c", Phase::kCancelling));
  table.Add(Row("d", Phase::kFailed));
  table.Add(Row("e", Phase::kPreparing));
  table.Add(Row("f", Phase::kCancelled));
  table.Add(Row("c", Phase::kWaitingForSource, L"new"));
  std::vector<std::string> ids;
  for (const TransferStatus& row : table.Snapshot()) ids.push_back(row.transferId);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "e", "c"}));
  EXPECT_EQ(table.Snapshot().back().detail, L"new");
}

}  // namespace
}  // namespace Quillbay::Features
