// What a manager's events do to its session, on the event thread: a session begins and ends,
// control packets arrive, the user cancels, and jobs end with the session.
#include <chrono>
#include <utility>

#include "components/files/protocol/file_transfer_log.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"
#include "network/framing/four_cc.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;
using Features::TransferPhase;

// How long an explicit sync of the clipboard's files stays asked for.
constexpr auto kExplicitSyncWindow = 2s;

}  // namespace

void FileTransferManager::Impl::BeginSession(std::uint64_t sessionId, const std::string& host,
                                             const DeviceKey& identity,
                                             std::function<void()> newNotifier,
                                             std::function<void()> touch) {
  ResetSession();
  session = sessionId;
  peerHost = host;
  peerIdentity = identity;
  notifier = std::move(newNotifier);
  touchActivity = std::move(touch);
  begun = true;
  lastSequence = ClipboardSequence();
  capabilities = localCapabilities;
  chunkSize = kMaxChunkBytes;
  available = capabilities == kFileTransferCapabilities;
  board.SetStatusText(available ? Features::kStatusReady : Features::kStatusUnavailable,
                      Network::kLogInfo, true);
}

void FileTransferManager::Impl::EndSession() {
  ResetSession();
  board.SetStatusText(Features::kStatusDisconnected, Network::kLogInfo, true);
}

void FileTransferManager::Impl::ReceivePacket(std::uint64_t sessionId,
                                              const FileTransferPacket& packet,
                                              std::uint32_t arrivalSequence) {
  if (begun && sessionId == session) DispatchControlPacket(packet, arrivalSequence);
}

void FileTransferManager::Impl::DispatchControlPacket(const FileTransferPacket& packet,
                                                      std::uint32_t /*arrivalSequence*/) {
  // This version neither offers files nor takes a peer's offer, so no control packet has
  // anything to act on yet.
  LogFileTransfer("file control ignored packet=" + Network::FourCCText(packet.type) +
                  " session=" + std::to_string(session) + " reason=not handled");
}

void FileTransferManager::Impl::OnClipboardUpdate() {
  // A copied selection of files is offered to the peer here once offers exist; that needs
  // file transfer to be available in the session, which it is not before then.
}

void FileTransferManager::Impl::OnExplicitSync() {
  if (!begun || explicitSyncPending) return;
  explicitSyncDeadline = Now() + kExplicitSyncWindow;
  explicitSyncPending = true;
}

void FileTransferManager::Impl::CancelJobs(bool sendCancel, const std::string& transferIdHex) {
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    if (!job) continue;
    const std::string id = FileTransferIdToHex(job->request.transferId);
    if (!transferIdHex.empty() && transferIdHex != id) continue;
    if (sendCancel && !IsJobLive(job)) continue;
    if (!job->done) {
      board.Table().SetPhase(id, TransferPhase::kCancelling, Features::kStoppingDetail);
      if (sendCancel) {
        FileTransferPacket cancel = job->request;
        cancel.type = FileTransferType::kCancel;
        cancel.code = 1;
        if (const Result<void> sent = SendControl(cancel); sent.error) {
          LogFileTransfer("file cancel unavailable: " + sent.error->message);
        }
      }
    }
    job->Cancel();
    if (job->worker.joinable()) platform->CancelBlockingIo(job->worker);
  }
}

void FileTransferManager::Impl::ResetSession() {
  begun = false;
  available = false;
  notifier = nullptr;
  CancelJobs(false, "");
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    if (!job) continue;
    if (job->worker.joinable()) job->worker.join();
    board.Table().SetPhase(FileTransferIdToHex(job->request.transferId), TransferPhase::kCancelled,
                           Features::kDisconnectedDetail);
  }
  sourceJob.reset();
  destinationJob.reset();
  explicitSyncPending = false;
  peerSessionId = {};
  peerIdentity = {};
  shellEvents.clear();
}

Result<FileTransferPacket> FileTransferManager::Impl::WaitForReply(Job& job, bool result) {
  return Files::WaitForReply(job, result, *clock);
}

void FileTransferManager::Impl::FailJob(Job& job, const Error& error) {
  Files::FailJob(job, error, sendControl, board);
}

bool FileTransferManager::Impl::IsJobLive(const std::shared_ptr<Job>& job) const {
  return job && !job->done && !job->cancel &&
         board.IsRowLive(FileTransferIdToHex(job->request.transferId));
}

Result<void> FileTransferManager::Impl::SendControl(const FileTransferPacket& packet) {
  if (!begun || !sendControl(session, packet)) {
    return Error(ErrorCode::kFailed, "file control queue unavailable");
  }
  return {};
}

std::uint32_t FileTransferManager::Impl::ClipboardSequence() {
  if (hooks && hooks->clipboardSequence) return hooks->clipboardSequence();
  return clipboard->SequenceNumber();
}

}  // namespace Quillbay::Components::Files
