#pragma once
// Coordinates file transfer for one peer session. The file-transfer service makes one per
// session that became ready and calls it from the UI thread and the session worker; each call
// becomes an event for the manager's own event thread, which owns every piece of the session's
// file-transfer state and starts at most one sending and one receiving job thread. Only Stop
// waits for that thread. See file_transfer_manager_impl.h for the state.
//
// Owned through std::shared_ptr by the service; neither copied nor moved.

#include <functional>
#include <memory>
#include <optional>

#include "features/file_transfer/control_sender.h"
#include "features/file_transfer/event_thread_platform.h"
#include "features/file_transfer/session_transfers.h"
#include "features/file_transfer/transfer_commons.h"
#include "features/file_transfer/transfer_hooks.h"

namespace Quillbay::Components::Files {

class FileTransferManager final : public SessionTransfers {
 public:
  class Impl;

  // Starts the event thread; throws std::system_error when it cannot be started. `platform`
  // is for tests; by default the platform's own. `rowAdded` runs on the event thread after
  // each new transfer row (may be empty). `commons`: what the managers of one service share;
  // by default this manager's own.
  explicit FileTransferManager(ControlSender sendControl,
                               std::optional<TransferHooks> hooks = std::nullopt,
                               std::unique_ptr<EventThreadPlatform> platform = nullptr,
                               std::function<void()> rowAdded = {},
                               std::shared_ptr<TransferCommons> commons = nullptr);
  ~FileTransferManager() override;
  FileTransferManager(const FileTransferManager&) = delete;
  FileTransferManager& operator=(const FileTransferManager&) = delete;

  void Begin(std::uint64_t session, bool initiator, const std::string& peerHost,
             std::function<void()> notifier, const DeviceKey& peerIdentity,
             std::function<void()> touchActivity) override;
  void End() override;
  void Receive(std::uint64_t session, const FileTransferPacket& packet,
               std::uint32_t clipboardSequence) override;
  void HandleClipboardUpdate() override;
  void PublishCurrentClipboard() override;
  void Cancel(const std::string& transferId) override;
  std::optional<FileConflictRequest> PendingConflict() const override;
  void ResolveConflict(const std::string& requestId, const FileConflictDecision& decision) override;
  std::wstring StatusText() const override;
  std::vector<Features::TransferStatus> Transfers() const override;
  // Waits for the event thread, which cancels and joins the jobs before it ends. Throws
  // std::system_error (resource deadlock would occur) on the event thread itself.
  void Stop() override;

  // For tests that play the parts of the manager built on this core.
  Impl& ImplForTesting() { return *impl; }

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace Quillbay::Components::Files
