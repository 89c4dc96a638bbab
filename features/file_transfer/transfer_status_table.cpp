#include "features/file_transfer/transfer_status_table.h"

#include <algorithm>
#include <utility>

namespace Quillbay::Features {

void TransferStatusTable::Add(TransferStatus row) {
  std::lock_guard lock(mutex);
  std::erase_if(rows, [&](const TransferStatus& old) {
    return IsFinalPhase(old.phase) || old.transferId == row.transferId;
  });
  rows.push_back(std::move(row));
}

void TransferStatusTable::SetPhase(const std::string& transferId, TransferPhase phase,
                                   const std::wstring& detail) {
  std::lock_guard lock(mutex);
  TransferStatus* row = Find(transferId);
  if (row == nullptr || IsFinalPhase(row->phase)) return;
  if (row->phase == TransferPhase::kCancelling && !IsFinalPhase(phase)) return;
  row->phase = phase;
  row->detail = detail;
  if (phase == TransferPhase::kCompleted) row->transferredBytes = row->totalBytes;
}

void TransferStatusTable::SetTotals(const std::string& transferId, std::uint64_t totalBytes,
                                    std::uint32_t itemCount) {
  std::lock_guard lock(mutex);
  TransferStatus* row = Find(transferId);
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
  row->transferredBytes = std::min(total, std::max(row->transferredBytes, transferred));
  row->phase = transferred < total ? TransferPhase::kTransferring : TransferPhase::kVerifying;
  row->detail.clear();
}

std::vector<TransferStatus> TransferStatusTable::Snapshot() const {
  std::lock_guard lock(mutex);
  return rows;
}

TransferStatus* TransferStatusTable::Find(const std::string& transferId) {
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const TransferStatus& row) {
    return row.transferId == transferId;
  });
  return found == rows.end() ? nullptr : &*found;
}

}  // namespace Quillbay::Features
