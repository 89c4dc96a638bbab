// A manager's rows and status line: new rows, progress and its MiB figures, the end of a
// transfer by its result, the one-line status of the tray, and a status text logged only when
// it changes.
#include "features/file_transfer/transfer_status_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/files/protocol/file_transfer_id.h"
#include "features/file_transfer/transfer_texts.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::Features {
namespace {

using Components::Files::FileTransferId;
using Components::Files::FileTransferIdToHex;
using Components::Files::FileTransferPacket;
using Phase = TransferPhase;

// Every byte gets the same value, so the hex form is easy to predict: Id(0xab) reads as "ab" over
// and over. Different fills give the rows of one board different ids.
FileTransferId Id(std::uint8_t fill) {
  FileTransferId id;
  id.fill(fill);
  return id;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a wrong
// count the caller still goes on, so an empty board yields a default row instead of calling
// front() on an empty vector, which would be undefined.
TransferStatus OnlyRow(const TransferStatusBoard& board) {
  const std::vector<TransferStatus> rows = board.Transfers();
  EXPECT_EQ(rows.size(), 1u);
  return rows.empty() ? TransferStatus() : rows.front();
}

TEST(TransferStatusBoard, NewRowsForTheSourceAndTheDestination) {
  TransferStatusBoard board;
  // The two flags come back as row.sending and row.cut. The title is taken from the first name
  // alone, while itemCount covers the whole list, here 2.
  board.AddJobRow(Id(0xab), true, true, {"photos", "notes.txt"});
  TransferStatus row = OnlyRow(board);
  EXPECT_EQ(row.transferId, "abababababababababababababababab");
  EXPECT_EQ(row.title, L"photos");
  EXPECT_EQ(row.detail, L"Preparing files; downloading cloud items if needed\u2026");
  EXPECT_TRUE(row.sending);
  EXPECT_TRUE(row.cut);
  EXPECT_FALSE(row.totalKnown);
  EXPECT_EQ(row.itemCount, 2u);
  EXPECT_EQ(row.phase, Phase::kPreparing);

  // A UI that sleeps until told is told of each new row, once the row is there to be read.
  std::size_t rowsSeen = 0;
  // The callback reads the board from inside AddJobRow, so the notification must come after the
  // row is stored and at a point where Transfers() can be called. rowsSeen is declared first so
  // that it outlives the board whose callback writes to it.
  TransferStatusBoard destination([&] { rowsSeen = destination.Transfers().size(); });
  destination.AddJobRow(Id(1), false, false, {});
  EXPECT_EQ(rowsSeen, 1u);
  row = OnlyRow(destination);
  EXPECT_EQ(row.title, L"Files");
  EXPECT_EQ(row.detail, L"The source is preparing files or downloading cloud content\u2026");
  EXPECT_EQ(row.itemCount, 0u);
  EXPECT_EQ(row.phase, Phase::kWaitingForSource);

  TransferStatusBoard invalid;
  // The byte 0xff never occurs in valid UTF-8, so this name cannot be converted to a wide title.
  invalid.AddJobRow(Id(2), false, false, {std::string("bad\xff name")});
  EXPECT_EQ(OnlyRow(invalid).title, L"") << "not valid UTF-8: no title, the row all the same";
}

TEST(TransferStatusBoard, ProgressWritesTheRowAndTheStatusInWholeMebibytes) {
  struct Case {
    std::uint64_t transferred;
    std::uint64_t total;
    const wchar_t* label;
    const wchar_t* status;
  };
  // Figures are bytes divided by 1048576 and rounded down: 1048575 is one byte short of a MiB and
  // shows as 0, while its total of 1048576 shows as 1. A total of 0 is written out like any other.
  const Case cases[] = {
      {3 * 1048576ull, 10 * 1048576ull, L" sent", L"Files sent: 3 / 10 MiB"},
      {1048575, 1048576, L" received", L"Files received: 0 / 1 MiB"},
      {0, 0, L" sent", L"Files sent: 0 / 0 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transferred << " of " << c.total);
    TransferStatusBoard board;
    board.AddJobRow(Id(1), true, false, {"a"});
    // The label starts with a space because it is joined straight onto "Files", as in "Files sent:
    // 3 / 10 MiB". The row keeps the exact byte count; only the text is rounded.
    board.UpdateProgress(FileTransferIdToHex(Id(1)), c.transferred, c.total, c.label);
    EXPECT_EQ(board.StoredStatusText(), c.status);
    EXPECT_EQ(OnlyRow(board).transferredBytes, c.transferred);
  }
  TransferStatusBoard board;
  board.UpdateProgress("unknown", 5 * 1048576ull, 6 * 1048576ull, L" sent");
  EXPECT_EQ(board.StoredStatusText(), L"Files sent: 5 / 6 MiB") << "without a row too";
}

TEST(TransferStatusBoard, TheResultEndsTheRow) {
  struct Case {
    std::uint8_t status;
    std::uint16_t code;
    std::uint32_t skipped;
    Phase phase;
    const wchar_t* detail;
  };
  // Statuses 0 and 1 complete the row, 2 and 3 fail it. A skipped count of 0 leaves the plain
  // completed text. The last case has both a code and 4 skipped items: the failure text gives the
  // code and leaves the skipped count out.
  const Case cases[] = {
      {0, 0, 3, Phase::kCompleted, L"Transfer completed; skipped 3 items. Original files kept."},
      {1, 0, 0, Phase::kCompleted, L"Transfer completed"},
      {0, 0, 0, Phase::kCompleted, L"Transfer completed"},
      {2, 8, 0, Phase::kFailed,
       L"Move incomplete. Received files and remaining sources are kept. Reason: a source file "
       L"changed after it was sent (code 8)."},
      {3, 4, 4, Phase::kFailed,
       L"Move incomplete. Received files and remaining sources are kept. Reason: access was "
       L"denied or a file is in use (code 4)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << int(c.status) << " skipped " << c.skipped);
    TransferStatusBoard board;
    board.AddJobRow(Id(1), true, c.status != 0, {"a"});
    // No progress is reported in this test, so the 900 expected on a completed row can only come
    // from this total. A failed row stays at 0 and does not claim bytes that were never counted.
    board.Table().SetTotals(FileTransferIdToHex(Id(1)), 900, 1);
    FileTransferPacket result;
    result.status = c.status;
    result.code = c.code;
    board.CompleteJobRow(FileTransferIdToHex(Id(1)), result, c.skipped);
    const TransferStatus row = OnlyRow(board);
    EXPECT_EQ(row.phase, c.phase);
    EXPECT_EQ(row.detail, c.detail);
    EXPECT_EQ(row.transferredBytes, c.phase == Phase::kCompleted ? 900u : 0u);
  }
  TransferStatusBoard cancelled;
  cancelled.AddJobRow(Id(1), true, false, {"a"});
  // The row is ended before the result arrives, as when a reply comes in after a cancel.
  cancelled.Table().SetPhase(FileTransferIdToHex(Id(1)), Phase::kCancelled, L"gone");
  cancelled.CompleteJobRow(FileTransferIdToHex(Id(1)), FileTransferPacket(), 0);
  EXPECT_EQ(OnlyRow(cancelled).phase, Phase::kCancelled) << "an ended row keeps its end";
}

TEST(TransferStatusBoard, TheStatusLineNamesEveryUnfinishedRow) {
  TransferStatusBoard board;
  EXPECT_EQ(board.StatusLine(), L"File transfer: disconnected");
  board.AddJobRow(Id(1), true, false, {"report.pdf"});
  // One byte short of 13 MiB, so the line shows 12. Once progress is known, the figures stand
  // where a phase word such as "preparing" would be.
  board.UpdateProgress(FileTransferIdToHex(Id(1)), 12 * 1048576ull + 1048575, 40 * 1048576ull,
                       L" sent");
  EXPECT_EQ(board.StatusLine(), L"Sending report.pdf: 12 / 40 MiB");

  board.Table().SetPhase(FileTransferIdToHex(Id(1)), Phase::kCompleted, L"");
  // UpdateProgress has also overwritten the stored text, so it is set anew here. With no
  // unfinished row left, StatusLine falls back to that stored text.
  board.SetStatusText(L"File transfer: ready", Network::kLogInfo, false);
  EXPECT_EQ(board.StatusLine(), L"File transfer: ready") << "only a finished row";

  // Row 1 is still on the board but finished, so it is left out. The other two are joined with " |
  // " in the order they were added, and the one without names is called "Files".
  board.AddJobRow(Id(2), true, false, {});
  board.AddJobRow(Id(3), false, false, {"photos"});
  EXPECT_EQ(board.StatusLine(), L"Sending Files: preparing | Receiving photos: waiting for source");

  const struct {
    Phase phase;
    const wchar_t* word;
  } words[] = {{Phase::kConnecting, L"connecting"},
               {Phase::kVerifying, L"verifying"},
               {Phase::kWaitingForPeer, L"waiting for peer"},
               {Phase::kFinishing, L"finishing"},
               {Phase::kCancelling, L"cancelling"}};
  // The detail is left empty, so the word must come from the phase itself. A row in kCancelling is
  // still unfinished and is listed here, although IsRowLive already returns false for it.
  for (const auto& w : words) {
    TransferStatusBoard one;
    one.AddJobRow(Id(4), false, true, {"x"});
    one.Table().SetPhase(FileTransferIdToHex(Id(4)), w.phase, L"");
    EXPECT_EQ(one.StatusLine(), std::wstring(L"Receiving x: ") + w.word);
  }
}

// An id without a row is not live either. kFinishing still counts as live; the change comes with
// kCancelling, before the row has reached its end.
TEST(TransferStatusBoard, ALiveRowHasNotBegunToCancel) {
  TransferStatusBoard board;
  EXPECT_FALSE(board.IsRowLive(FileTransferIdToHex(Id(1))));
  board.AddJobRow(Id(1), true, false, {"a"});
  EXPECT_TRUE(board.IsRowLive(FileTransferIdToHex(Id(1))));
  board.Table().SetPhase(FileTransferIdToHex(Id(1)), Phase::kFinishing, L"");
  EXPECT_TRUE(board.IsRowLive(FileTransferIdToHex(Id(1))));
  board.Table().SetPhase(FileTransferIdToHex(Id(1)), Phase::kCancelling, L"");
  EXPECT_FALSE(board.IsRowLive(FileTransferIdToHex(Id(1))));
}

TEST(TransferStatusBoard, AStatusTextIsLoggedWhenItChangesAndAsked) {
  Network::Testing::CapturedLog log;
  TransferStatusBoard board;
  board.SetStatusText(L"File transfer: ready", Network::kLogInfo, true);
  board.SetStatusText(L"File transfer: ready", Network::kLogInfo, true);
  // The last argument asks for logging. With false the text is still stored but leaves no log
  // line, so the next call is compared with this text, not with "ready".
  board.SetStatusText(L"File transfer failed: quiet", Network::kLogError, false);
  board.SetStatusText(L"File transfer failed: loud", Network::kLogError, true);
  const std::string text = log.Text();
  EXPECT_EQ(board.StoredStatusText(), L"File transfer failed: loud");
  const std::string line = "[FileTransfer][INFO] File transfer: ready\r\n";
  const std::size_t ready = text.find(line);
  EXPECT_NE(ready, std::string::npos) << text;
  // The search resumes after the first match and leaves out the level prefix, so a repeat logged
  // at another level would be found too.
  EXPECT_EQ(text.find("File transfer: ready", ready + line.size()), std::string::npos)
      << "logged once";
  EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
  EXPECT_NE(text.find("[FileTransfer][ERROR] File transfer failed: loud\r\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace Quillbay::Features
