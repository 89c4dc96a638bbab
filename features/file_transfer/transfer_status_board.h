#pragma once
// What a file-transfer manager shows: the table of its transfers and its own one-line status
// text, with the operations that write them. The table and the text have a mutex each and no
// operation holds both, so the job threads, the event thread and the UI thread never wait on
// one another for long.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "components/files/protocol/file_transfer_id.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "features/file_transfer/transfer_status_table.h"
#include "features/file_transfer/transfer_texts.h"
#include "network/log/log.h"

namespace Quillbay::Features {

class TransferStatusBoard {
 public:
  // `rowAdded` runs after each AddJobRow, on its thread, with no lock held: a UI that sleeps
  // until it is told learns of a new row at once. May be empty.
  explicit TransferStatusBoard(std::function<void()> rowAdded = {})
      : rowAdded(std::move(rowAdded)) {}
  TransferStatusBoard(const TransferStatusBoard&) = delete;
  TransferStatusBoard& operator=(const TransferStatusBoard&) = delete;

  // A new row for a job that begins: the first offered name as its title ("Files" when the
  // offer has none; empty when that name is not valid UTF-8), phase Preparing on the source,
  // WaitingForSource on the destination.
  void AddJobRow(const std::string& transferId, bool sending, bool cut,
                 const std::vector<std::string>& names);
  // The same for an id that is not written as text yet.
  void AddJobRow(const Components::Files::FileTransferId& transferId, bool sending, bool cut,
                 const std::vector<std::string>& names) {
    AddJobRow(Components::Files::FileTransferIdToHex(transferId), sending, cut, names);
  }
  // The progress callback of a running job: the row's progress (see
  // TransferStatusTable::RecordProgress), then, whether or not the row exists, the status text
  // "Files" + label + ": T / N MiB" without a log line. `label` is " sent" or " received".
  void UpdateProgress(const std::string& transferId, std::uint64_t transferred, std::uint64_t total,
                      const std::wstring& label);
  // Ends a row once the transfer's result (FRES) is known: status 2 or 3 (a move left
  // incomplete) fails it with the reason its code gives, 0 and 1 complete it, naming the
  // skipped entries when there were any.
  void CompleteJobRow(const std::string& transferId,
                      const Components::Files::FileTransferPacket& result, std::uint32_t skipped);
  // Whether the row exists and has not begun cancelling or finished.
  bool IsRowLive(const std::string& transferId) const;

  // Stores `text` when it differs from the stored one and, with `log`, writes it to the log
  // at `level`; an unchanged text is neither stored again nor logged.
  void SetStatusText(const std::wstring& text, Network::LogLevel level, bool log);
  std::wstring StoredStatusText() const;
  // The manager's status line: each unfinished row as "Sending " or "Receiving ", its title,
  // ": " and its phase's word (its MiB figures while transferring), joined by " | "; the stored
  // status text when no row is unfinished.
  std::wstring StatusLine() const;

  TransferStatusTable& Table() { return table; }
  std::vector<TransferStatus> Transfers() const { return table.Snapshot(); }

 private:
  const std::function<void()> rowAdded;
  TransferStatusTable table;
  mutable std::mutex statusMutex;  // Guards statusText.
  std::wstring statusText = kStatusDisconnected;
};

}  // namespace Quillbay::Features
