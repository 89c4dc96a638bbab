#pragma once
// One row of the file-transfer table as the transfer window and the tray show it. The
// file-transfer coordination fills it; the tray reads only its phase to decide whether the
// program may quit for an update.

#include <cstdint>
#include <string>

namespace Quillbay::Features {

// The phase of a transfer; the last three are final.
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

struct TransferStatus {
  std::string transferId;  // 32 lowercase hexadecimal digits; the row's key.
  std::wstring title;      // The first top-level name, or "Files".
  std::wstring detail;     // Replaces the phase text while not empty.
  std::wstring peerName;
  bool sending = false;  // This computer is the source.
  bool cut = false;      // A move rather than a copy.
  bool totalKnown = false;
  std::uint32_t itemCount = 0;
  std::uint64_t transferredBytes = 0;
  std::uint64_t totalBytes = 0;
  TransferPhase phase = TransferPhase::kPreparing;
};

}  // namespace Quillbay::Features
