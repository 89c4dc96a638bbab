#pragma once
// The file-transfer work of one peer session as the file-transfer service drives it. The
// product's one implementation is FileTransferManager; the service's tests put in their own.
// Every operation may be called from any thread and none waits for the session's work,
// except Stop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/transfer/file_conflict.h"
#include "components/stores/device_key.h"
#include "features/file_transfer/transfer_status.h"

namespace Quillbay::Components::Files {

class SessionTransfers {
 public:
  virtual ~SessionTransfers() = default;

  // The session became ready: its id, whether this side opened it (kept, read by nothing),
  // the peer's numeric host, the notifier of received offers, the peer's identity key and the
  // function that marks the session connection as active.
  virtual void Begin(std::uint64_t session, bool initiator, const std::string& peerHost,
                     std::function<void()> notifier, const DeviceKey& peerIdentity,
                     std::function<void()> touchActivity) = 0;
  // The session is gone: its jobs are cancelled and joined.
  virtual void End() = 0;
  // A control packet of `session` with the clipboard sequence at its arrival.
  virtual void Receive(std::uint64_t session, const FileTransferPacket& packet,
                       std::uint32_t clipboardSequence) = 0;
  virtual void HandleClipboardUpdate() = 0;
  virtual void PublishCurrentClipboard() = 0;
  // The user cancels the transfer with this id (32 hexadecimal digits); nothing for "".
  virtual void Cancel(const std::string& transferId) = 0;
  virtual std::optional<FileConflictRequest> PendingConflict() const = 0;
  virtual void ResolveConflict(const std::string& requestId,
                               const FileConflictDecision& decision) = 0;
  // One line for the tray's tooltip.
  virtual std::wstring StatusText() const = 0;
  virtual std::vector<Features::TransferStatus> Transfers() const = 0;
  // Ends the session's work and waits for its threads. Idempotent.
  virtual void Stop() = 0;
};

}  // namespace Quillbay::Components::Files
