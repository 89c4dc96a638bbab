#pragma once
// The transfers of one file-transfer manager, one row per job in the order the jobs began.
// Finished rows stay until the next row is added, so the last outcome stays visible in the
// window. Written by the manager's event thread and its job threads, read by the UI thread:
// every operation holds the table's mutex for its whole run, and readers get copies.

#include <chrono>
#include <cstdint>
#include <map>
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
  // Drops every finished row, keeping the others in order: a job starts.
  void DropFinished();
  // Moves the row with `transferId` to `phase` with `detail`, by the phase rules: a final row
  // never changes, a cancelling row only moves to a final phase (keeping its detail
  // otherwise), and reaching Completed counts every byte as transferred. No row, no change.
  void SetPhase(const std::string& transferId, TransferPhase phase, const std::wstring& detail);
  // Ends the row as SetPhase does with Failed and `detail`, for a failure of the job's own
  // connection at `now`: a better-informed end (the peer's own error, the session's loss) may
  // still replace it for a while (ReplaceConnectionFailure).
  void SetConnectionFailure(const std::string& transferId, const std::wstring& detail,
                            std::chrono::steady_clock::time_point now);
  // Gives the row `phase` and `detail` when it ended with a connection failure no longer than
  // `within` before `now`; true when it did. A row replaced once is final like any other.
  bool ReplaceConnectionFailure(const std::string& transferId, TransferPhase phase,
                                const std::wstring& detail,
                                std::chrono::steady_clock::time_point now,
                                std::chrono::steady_clock::duration within);
  // The same for every row that ended with a connection failure within `within` before `now`.
  void ReplaceConnectionFailures(TransferPhase phase, const std::wstring& detail,
                                 std::chrono::steady_clock::time_point now,
                                 std::chrono::steady_clock::duration within);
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

  mutable std::mutex mutex;          // Guards rows and connectionFailures.
  std::vector<TransferStatus> rows;  // Ids are unique.
  // When each row that ended with a connection failure ended, by transfer id; only of rows
  // in the table.
  std::map<std::string, std::chrono::steady_clock::time_point> connectionFailures;
};

}  // namespace Quillbay::Features
