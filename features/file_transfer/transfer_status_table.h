#pragma once
// The transfers of one file-transfer manager, one row per job in the order the jobs began.
// Finished rows stay until the next row is added, so the last outcome stays visible in the
// window. Written by the manager's event thread and its job threads, read by the UI thread:
// every operation holds the table's mutex for its whole run, and readers get copies.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "features/file_transfer/transfer_status.h"

namespace Quillbay::Features {

class TransferStatusTable {
 public:
  TransferStatusTable() = default;
  TransferStatusTable(const TransferStatusTable&) = delete;
  TransferStatusTable& operator=(const TransferStatusTable&) = delete;

  // Drops every finished row and any row with the same id, keeping the others in order, then
  // appends `row`.
  void Add(TransferStatus row);
  // Moves the row with `transferId` to `phase` with `detail`, by the phase rules: a final row
  // never changes, a cancelling row only moves to a final phase (keeping its detail
  // otherwise), and reaching Completed counts every byte as transferred. No row, no change.
  void SetPhase(const std::string& transferId, TransferPhase phase, const std::wstring& detail);
  // Records the totals on a row that has not finished; transferredBytes is left alone.
  void SetTotals(const std::string& transferId, std::uint64_t totalBytes, std::uint32_t itemCount);
  // Progress of a running job: unless the row is cancelling or finished, the totals become
  // known, transferredBytes moves up (never down, never past `total`), the detail is cleared
  // and the phase is Transferring while bytes remain, else Verifying.
  void RecordProgress(const std::string& transferId, std::uint64_t transferred,
                      std::uint64_t total);
  std::vector<TransferStatus> Snapshot() const;

 private:
  TransferStatus* Find(const std::string& transferId);  // Under mutex.

  mutable std::mutex mutex;          // Guards rows.
  std::vector<TransferStatus> rows;  // Ids are unique.
};

}  // namespace Quillbay::Features
