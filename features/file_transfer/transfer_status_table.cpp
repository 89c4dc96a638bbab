/*
 * Keeps the transfer rows in the order they were added, beside a map of the times at which rows
 * failed for their connection. Updates look their row up by id under the one mutex and do nothing
 * when it is absent. A final phase closes a row to ordinary updates; only the two replace
 * operations get past that, and only for rows the map lists, so a later verdict can overwrite a
 * recent connection failure.
 */
#include "features/file_transfer/transfer_status_table.h"

#include <algorithm>
#include <utility>

namespace Quillbay::Features {

void TransferStatusTable::Add(TransferStatus row) {
  std::lock_guard lock(mutex);
  // Drops finished rows and also a row with the new id, even a running one, so that ids stay
  // unique and Find has one match. The failure times go with their rows; otherwise a reused id
  // would inherit an old failure.
  std::erase_if(rows, [&](const TransferStatus& old) {
    const bool gone = IsFinalPhase(old.phase) || old.transferId == row.transferId;
    if (gone) connectionFailures.erase(old.transferId);
    return gone;
  });
  rows.push_back(std::move(row));
}

void TransferStatusTable::DropFinished() {
  std::lock_guard lock(mutex);
  std::erase_if(rows, [&](const TransferStatus& old) {
    if (!IsFinalPhase(old.phase)) return false;
    connectionFailures.erase(old.transferId);
    return true;
  });
}

void TransferStatusTable::SetConnectionFailure(const std::string& transferId,
                                               const std::wstring& detail,
                                               std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex);
  TransferStatus* row = Find(transferId);
  if (row == nullptr || IsFinalPhase(row->phase)) return;
  row->phase = TransferPhase::kFailed;
  row->detail = detail;
  // Recorded only when this call failed the row, so a row that ended in another way does not
  // become replaceable.
  connectionFailures[transferId] = now;
}

bool TransferStatusTable::ReplaceConnectionFailure(const std::string& transferId,
                                                   TransferPhase phase, const std::wstring& detail,
                                                   std::chrono::steady_clock::time_point now,
                                                   std::chrono::steady_clock::duration within) {
  std::lock_guard lock(mutex);
  const auto failed = connectionFailures.find(transferId);
  TransferStatus* row = Find(transferId);
  // The window includes its end: with 5 s, a failure exactly 5 s old is still replaced. There is
  // no check for a final phase, because the row is expected to be failed already.
  if (failed == connectionFailures.end() || row == nullptr || now - failed->second > within) {
    return false;
  }
  // With the entry gone, a repeated call returns false and leaves the first replacement in place.
  connectionFailures.erase(failed);
  row->phase = phase;
  row->detail = detail;
  return true;
}

void TransferStatusTable::SetPhase(const std::string& transferId, TransferPhase phase,
                                   const std::wstring& detail) {
  std::lock_guard lock(mutex);
  TransferStatus* row = Find(transferId);
  if (row == nullptr || IsFinalPhase(row->phase)) return;
  if (row->phase == TransferPhase::kCancelling && !IsFinalPhase(phase)) return;
  row->phase = phase;
  row->detail = detail;
  // Completion fills the count up: a row last reported at 90 of 100 bytes ends at 100.
  if (phase == TransferPhase::kCompleted) row->transferredBytes = row->totalBytes;
}

void TransferStatusTable::SetTotals(const std::string& transferId, std::uint64_t totalBytes,
                                    std::uint32_t itemCount) {
  std::lock_guard lock(mutex);
  TransferStatus* row = Find(transferId);
  // Totals are still taken while a row is cancelling, unlike progress.
  if (row == nullptr || IsFinalPhase(row->phase)) return;
  row->totalKnown = true;
  row->totalBytes = totalBytes;
  row->itemCount = itemCount;
}

void TransferStatusTable::RecordProgress(const std::string& transferId, std::uint64_t transferred,
                                         std::uint64_t total) {
  std::lock_guard lock(mutex);
  TransferStatus* row = Find(transferId);
  if (row == nullptr || row->phase >= TransferPhase::kCancelling) return;
  row->totalKnown = true;
  row->totalBytes = total;
  // At 60 of 100, a late report of 40 keeps 60 and one of 120 is cut to 100. The phase below
  // follows the reported figure instead, and an empty transfer, 0 of 0, goes straight to
  // verifying.
  row->transferredBytes = std::min(total, std::max(row->transferredBytes, transferred));
  row->phase = transferred < total ? TransferPhase::kTransferring : TransferPhase::kVerifying;
  row->detail.clear();
}

void TransferStatusTable::ReplaceConnectionFailures(TransferPhase phase, const std::wstring& detail,
                                                    std::chrono::steady_clock::time_point now,
                                                    std::chrono::steady_clock::duration within) {
  std::lock_guard lock(mutex);
  for (auto failed = connectionFailures.begin(); failed != connectionFailures.end();) {
    TransferStatus* row = Find(failed->first);
    if (row != nullptr && now - failed->second <= within) {
      row->phase = phase;
      row->detail = detail;
      // Erasing invalidates the iterator, so the loop continues from the one returned. Entries
      // outside the window stay until their row leaves the table.
      failed = connectionFailures.erase(failed);
    } else {
      ++failed;
    }
  }
}

std::vector<TransferStatus> TransferStatusTable::Snapshot() const {
  std::lock_guard lock(mutex);
  return rows;
}

// Takes no lock: the caller must hold the mutex and drop the pointer before releasing it, since
// adding or erasing rows can move them.
TransferStatus* TransferStatusTable::Find(const std::string& transferId) {
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const TransferStatus& row) {
    return row.transferId == transferId;
  });
  return found == rows.end() ? nullptr : &*found;
}

}  // namespace Quillbay::Features
