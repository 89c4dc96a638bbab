/*
 * Turns what the jobs report into table rows and one stored status text, and builds the displayed
 * line from both. Job events go to the table, which locks itself and decides whether a change
 * still applies; the text is stored under statusMutex once the table call has returned. The status
 * line prefers unfinished rows and falls back to the stored text.
 */
#include "features/file_transfer/transfer_status_board.h"

#include "components/files/protocol/strict_utf_conversion.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Features {

using Components::Files::FileTransferPacket;

void TransferStatusBoard::AddJobRow(const std::string& transferId, bool sending, bool cut,
                                    const std::vector<std::string>& names) {
  TransferStatus row;
  row.transferId = transferId;
  row.title = names.empty() ? kUntitledRowTitle : Components::Files::Utf8ToUtf16(names.front());
  row.detail = sending ? kPreparingSourceDetail : kWaitingForSourceDetail;
  row.sending = sending;
  row.cut = cut;
  row.itemCount = static_cast<std::uint32_t>(names.size());
  row.phase = sending ? TransferPhase::kPreparing : TransferPhase::kWaitingForSource;
  // The row goes in before the callback runs, so a callback that reads the table already finds it.
  table.Add(std::move(row));
  if (rowAdded) rowAdded();
}

void TransferStatusBoard::UpdateProgress(const std::string& transferId, std::uint64_t transferred,
                                         std::uint64_t total, const std::wstring& label) {
  table.RecordProgress(transferId, transferred, total);
  // The text takes the figures as given, while the row keeps its highest count: after 5 MiB, a
  // late report of 3 MiB leaves the row at 5 and puts 3 in the text.
  const std::wstring text = ProgressStatusText(label, transferred, total);
  std::lock_guard lock(statusMutex);
  statusText = text;
}

void TransferStatusBoard::CompleteJobRow(const std::string& transferId,
                                         const FileTransferPacket& result, std::uint32_t skipped) {
  // An incomplete move outranks skipped entries: status 2 with three skipped shows the move's
  // reason, not the count.
  if (result.status >= 2) {
    table.SetPhase(transferId, TransferPhase::kFailed, MoveIncompleteDetail(result.code));
  } else if (skipped > 0) {
    table.SetPhase(transferId, TransferPhase::kCompleted, SkippedItemsDetail(skipped));
  } else {
    table.SetPhase(transferId, TransferPhase::kCompleted, kTransferCompletedDetail);
  }
}

bool TransferStatusBoard::IsRowLive(const std::string& transferId) const {
  for (const TransferStatus& row : table.Snapshot()) {
    // Relies on the enum's order: phases 0 to 6 are live, and a phase numbered after kCancelling
    // would not be.
    if (row.transferId == transferId) return row.phase < TransferPhase::kCancelling;
  }
  return false;
}

void TransferStatusBoard::SetStatusText(const std::wstring& text, Network::LogLevel level,
                                        bool log) {
  std::lock_guard lock(statusMutex);
  if (text == statusText) return;
  statusText = text;
  // Under the lock, so that the log shows the changes in the order they were stored.
  if (log) Network::LogWide("FileTransfer", text, level);
}

std::wstring TransferStatusBoard::StoredStatusText() const {
  std::lock_guard lock(statusMutex);
  return statusText;
}

std::wstring TransferStatusBoard::StatusLine() const {
  std::wstring line;
  // Works on a copy of the rows, so the texts are built without the table's lock.
  for (const TransferStatus& row : table.Snapshot()) {
    if (IsFinalPhase(row.phase)) continue;
    if (!line.empty()) line += kStatusLineSeparator;
    line += StatusLineEntry(row.sending, row.title,
                            row.phase == TransferPhase::kTransferring
                                ? MebibyteProgressText(row.transferredBytes, row.totalBytes)
                                : PhaseStatusWord(row.phase));
  }
  return line.empty() ? StoredStatusText() : line;
}

}  // namespace Quillbay::Features
