#pragma once
// One row of a file-transfer manager's table as the transfer window and the tray show it, and
// the phases a transfer goes through. Rows are copied out of the table; nobody holds a
// reference into it.

#include <cstdint>
#include <string>

namespace Quillbay::Features {

// The phase of a transfer. The last three are final: a row that reached one never changes
// again, and a cancelling row (7) only moves to one of them.
enum class TransferPhase : std::uint32_t {
  kPreparing = 0,
  kWaitingForSource = 1,
  kConnecting = 2,
  kTransferring = 3,
  kVerifying = 4,
  kWaitingForPeer = 5,
  kFinishing = 6,
  kCancelling = 7,
  kCompleted = 8,
  kCancelled = 9,
  kFailed = 10,
};

inline bool IsFinalPhase(TransferPhase phase) { return phase >= TransferPhase::kCompleted; }

struct TransferStatus {
  std::string transferId;  // 32 lowercase hexadecimal digits; the row's key.
  std::wstring title;      // The first top-level name, or "Files".
  std::wstring detail;     // Replaces the phase text while not empty.
  std::wstring peerName;   // Empty in a manager's table; the service fills it in.
  bool sending = false;    // This computer is the source.
  bool cut = false;        // A move rather than a copy.
  bool totalKnown = false;
  std::uint32_t itemCount = 0;
  std::uint64_t transferredBytes = 0;  // Never decreases; at most totalBytes once that is known.
  std::uint64_t totalBytes = 0;
  TransferPhase phase = TransferPhase::kPreparing;

  bool operator==(const TransferStatus&) const = default;
};

}  // namespace Quillbay::Features
