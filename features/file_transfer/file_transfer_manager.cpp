/*
 * Passes calls from the UI thread and the session worker on to one event thread, so that the
 * session's state needs no lock. Calls that change the session return once their event is queued,
 * and the events run in turn on that thread. Status reads and conflict choices skip the queue and
 * go straight to objects that lock for themselves.
 */
#include "features/file_transfer/file_transfer_manager.h"

#include <utility>

#include "features/file_transfer/file_transfer_manager_impl.h"

namespace Quillbay::Components::Files {

// Each operation posts one event that holds the Impl and its arguments by value; the Impl
// outlives every event, since Stop ends the event thread before it goes.

FileTransferManager::FileTransferManager(ControlSender sendControl,
                                         std::optional<TransferHooks> hooks,
                                         std::unique_ptr<EventThreadPlatform> platform,
                                         std::function<void()> rowAdded,
                                         std::shared_ptr<TransferCommons> commons)
    : impl(std::make_unique<Impl>(std::move(sendControl), std::move(hooks), std::move(platform),
                                  std::move(rowAdded), std::move(commons))) {
  // Started only when the Impl is fully built, because the new thread uses its members at once.
  impl->StartThread();
}

FileTransferManager::~FileTransferManager() = default;

void FileTransferManager::Begin(std::uint64_t session, bool /*initiator*/,
                                const std::string& peerHost, std::function<void()> notifier,
                                const DeviceKey& peerIdentity,
                                std::function<void()> touchActivity) {
  // Read now, on the session's thread: the event thread may still be starting, and a copy
  // made meanwhile must count as new.
  std::optional<std::uint32_t> sequence;
  if (!impl->hooks) sequence = impl->clipboard->SequenceNumber();
  // The lambda is mutable so that its captured callbacks can be moved on into BeginSession; const
  // captures would be copied.
  impl->Post([impl = impl.get(), session, peerHost, peerIdentity, notifier = std::move(notifier),
              touchActivity = std::move(touchActivity), sequence]() mutable {
    impl->BeginSession(session, peerHost, peerIdentity, std::move(notifier),
                       std::move(touchActivity), sequence);
  });
}

void FileTransferManager::End() {
  impl->Post([impl = impl.get()] { impl->EndSession(); });
}

void FileTransferManager::Receive(std::uint64_t session, const FileTransferPacket& packet,
                                  std::uint32_t clipboardSequence) {
  // The packet is copied because the caller's reference may be gone when the event runs.
  impl->Post([impl = impl.get(), session, packet, clipboardSequence] {
    impl->ReceivePacket(session, packet, clipboardSequence);
  });
}

void FileTransferManager::HandleClipboardUpdate() {
  impl->Post([impl = impl.get()] { impl->OnClipboardUpdate(); });
}

void FileTransferManager::PublishCurrentClipboard() {
  impl->Post([impl = impl.get()] { impl->OnExplicitSync(); });
}

void FileTransferManager::Cancel(const std::string& transferId) {
  // CancelJobs takes an empty id to mean all jobs, so without this check a call that names no
  // transfer would cancel both directions.
  if (transferId.empty()) return;
  impl->Post([impl = impl.get(), transferId] { impl->CancelJobs(true, transferId); });
}

std::optional<FileConflictRequest> FileTransferManager::PendingConflict() const {
  return impl->conflict.PendingConflict();
}

// Does not wait behind queued events, so a busy event thread cannot delay the user's choice.
void FileTransferManager::ResolveConflict(const std::string& requestId,
                                          const FileConflictDecision& decision) {
  impl->conflict.ResolveConflict(requestId, decision);
}

std::wstring FileTransferManager::StatusText() const { return impl->board.StatusLine(); }

// Read separately from StatusText, so the two may show different moments.
std::vector<Features::TransferStatus> FileTransferManager::Transfers() const {
  return impl->board.Transfers();
}

// May be called again, as the destructor does: the join is skipped once the thread has been
// joined. Events posted afterwards are dropped.
void FileTransferManager::Stop() { impl->Stop(); }

}  // namespace Quillbay::Components::Files
