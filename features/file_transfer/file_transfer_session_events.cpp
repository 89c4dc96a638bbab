// What a manager's events do to its session, on the event thread: a session begins and ends,
// control packets arrive and are checked and dispatched, the user cancels, and jobs end with
// the session.
#include <chrono>
#include <utility>

#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"
#include "network/framing/four_cc.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;
using Features::TransferPhase;
namespace Type = FileTransferType;

// How long an explicit sync of the clipboard's files stays asked for.
constexpr auto kExplicitSyncWindow = 2s;
// While the destination holds it, the source waits this long past the last FHOL.
constexpr auto kHoldExtension = 30s;

bool SameTransfer(const TransferJob& job, const FileTransferPacket& packet) {
  return job.request.transferId == packet.transferId && job.request.offerId == packet.offerId;
}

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
  if (!hooks) {
    const bool armed = guard.Arm(platform->MonitorWindow(), lastSequence, [this] {
      if (available) ReportFailure(PublishLocalOffer(false), Features::kStatusFailedPrefix);
    });
    if (!armed) localCapabilities = 0;
  }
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

Result<void> FileTransferManager::Impl::ReplyCapabilities() {
  FileTransferPacket reply;
  reply.type = Type::kCapabilities;
  reply.sessionId = peerSessionId;
  reply.capabilities = localCapabilities;
  reply.chunkSize = kMaxChunkBytes;
  if (Result<void> sent = SendControl(reply); sent.error) return sent;
  answeredCapabilities = peerSessionId;
  LogFileTransfer("file capabilities reply queued session=" + FileTransferIdToHex(peerSessionId));
  return {};
}

void FileTransferManager::Impl::DispatchControlPacket(const FileTransferPacket& packet,
                                                      std::uint32_t arrivalSequence) {
  const std::string type = Network::FourCCText(packet.type);
  if (packet.type == Type::kCapabilities) {
    peerSessionId = packet.sessionId;
    capabilities = localCapabilities;
    chunkSize = std::min(packet.chunkSize, kMaxChunkBytes);
    available = capabilities == kFileTransferCapabilities;
    // An FCAP that answers this side's own answer is not answered again: two peers that each
    // answered every FCAP would send them to each other for as long as the session lasts.
    if (answeredCapabilities != peerSessionId) {
      if (!ReportFailure(ReplyCapabilities(), L"File transfer: ")) return;
    }
    LogFileTransfer("file capabilities accepted session=" + FileTransferIdToHex(peerSessionId));
    board.SetStatusText(
        available ? Features::kStatusReady : L"File transfer: not supported by the other computer",
        Network::kLogInfo, true);
    return;
  }
  if (!available) {
    LogFileTransfer("file control ignored packet=" + type + " reason=file transfer unavailable",
                    Network::kLogError);
    return;
  }
  if (packet.sessionId != peerSessionId) {
    LogFileTransfer("file control ignored packet=" + type +
                        " reason=session mismatch expected=" + FileTransferIdToHex(peerSessionId) +
                        " received=" + FileTransferIdToHex(packet.sessionId),
                    Network::kLogError);
    return;
  }
  const bool conflictChoice = (capabilities & kConflictCapability) != 0;
  switch (packet.type) {
    case Type::kOffer:
      ReportFailure(AcceptRemoteOffer(packet, arrivalSequence), Features::kStatusFailedPrefix);
      return;
    case Type::kAckSkipped:
      if (!conflictChoice) {
        SendErrorReply(packet, ErrorCode::kUnsupported, "conflict capability not negotiated");
        return;
      }
      [[fallthrough]];
    case Type::kAck:
      if (sourceJob && SameTransfer(*sourceJob, packet) && sourceJob->awaitingAck) {
        sourceJob->DeliverAck(packet);
      }
      return;
    case Type::kHold:
      if (conflictChoice && sourceJob && SameTransfer(*sourceJob, packet) &&
          sourceJob->awaitingAck && !sourceJob->done) {
        sourceJob->ExtendAckDeadline(Now() + kHoldExtension);
      }
      return;
    case Type::kCancel:
    case Type::kError:
      OnRemoteStop(packet);
      return;
    case Type::kReady:
      StartReceive(packet);
      return;
    case Type::kRequest:
      StartSend(packet);
      return;
    case Type::kResult:
      if (destinationJob && SameTransfer(*destinationJob, packet) &&
          destinationJob->destinationCommitted) {
        destinationJob->DeliverResult(packet);
      }
      return;
    case Type::kRevoke:
      if (remote.remoteOffer && remote.remoteOffer->offer.offerId == packet.offerId) {
        DropRemoteOffer();
      }
      return;
    default:
      SendErrorReply(packet, ErrorCode::kProtocolViolation, "data packet on control channel");
      return;
  }
}

void FileTransferManager::Impl::OnRemoteStop(const FileTransferPacket& packet) {
  const bool error = packet.type == Type::kError;
  LogFileTransfer(std::string(error ? "remote error" : "remote cancel") +
                      " transfer=" + FileTransferIdToHex(packet.transferId) +
                      " offer=" + FileTransferIdToHex(packet.offerId) +
                      " entry=" + std::to_string(packet.entry) +
                      " code=" + std::to_string(packet.code) + " reason=\"" + packet.text + "\"",
                  error ? Network::kLogError : Network::kLogInfo);
  const std::wstring text = Utf8ToUtf16(packet.text);
  if (error && IsZeroId(packet.transferId)) {
    board.SetStatusText(L"File offer failed: " + text, Network::kLogInfo, true);
    return;
  }
  bool matched = false;
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    if (!IsJobLive(job) || !SameTransfer(*job, packet)) continue;
    matched = true;
    const std::string id = FileTransferIdToHex(job->request.transferId);
    if (error) {
      board.Table().SetPhase(id, TransferPhase::kFailed, L"Remote error: " + text);
    } else {
      board.Table().SetPhase(id, TransferPhase::kCancelling,
                             L"The other computer requested cancellation\u2026");
    }
    job->Cancel();
    if (job->worker.joinable()) platform->CancelBlockingIo(job->worker);
  }
  if (!matched) return;
  board.SetStatusText(error ? L"File transfer: remote error: " + text
                            : std::wstring(L"File transfer: cancelled by the other computer"),
                      Network::kLogInfo, true);
}

void FileTransferManager::Impl::OnClipboardUpdate() {
  if (begun && available) {
    ReportFailure(PublishLocalOffer(false), Features::kStatusFailedPrefix);
  }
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
  if (transferIdHex.empty()) {
    for (PasteRequest& request : pasteRequests) DiscardPaste(*request.paste);
    pasteRequests.clear();
  }
}

void FileTransferManager::Impl::ResetSession() {
  begun = false;
  available = false;
  notifier = nullptr;
  guard.Disarm();
  CancelJobs(false, "");
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    if (!job) continue;
    if (job->worker.joinable()) job->worker.join();
    if (job->paste) DiscardPaste(*job->paste);
    board.Table().SetPhase(FileTransferIdToHex(job->request.transferId), TransferPhase::kCancelled,
                           Features::kDisconnectedDetail);
  }
  sourceJob.reset();
  destinationJob.reset();
  localOffer.reset();
  DropRemoteOffer();
  explicitSyncPending = false;
  cutSequence.reset();
  peerSessionId = {};
  peerIdentity = {};
  answeredCapabilities.reset();
  usedTransferIds.clear();
  rememberedResults.clear();
  requestedPastes.clear();
  shellEvents.clear();
  pendingMarkers.clear();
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

bool FileTransferManager::Impl::SendErrorReply(FileTransferPacket packet, std::uint16_t code,
                                               const std::string& reason) {
  LogFileTransfer("error reply transfer=" + FileTransferIdToHex(packet.transferId) +
                      " offer=" + FileTransferIdToHex(packet.offerId) +
                      " protocolError=" + std::to_string(code) + " reason=\"" + reason + "\"",
                  Network::kLogError);
  packet.type = Type::kError;
  packet.code = code;
  packet.entry = 0;
  packet.text = reason;
  if (const Result<void> sent = SendControl(packet); sent.error) {
    LogFileTransfer("file error reply unavailable: " + sent.error->message);
    return false;
  }
  return true;
}

bool FileTransferManager::Impl::ReportFailure(const Result<void>& result, const wchar_t* prefix) {
  if (!result.error) return true;
  board.SetStatusText(prefix + Utf8ToUtf16(result.error->message), Network::kLogError, true);
  return false;
}

std::uint32_t FileTransferManager::Impl::ClipboardSequence() {
  if (hooks && hooks->clipboardSequence) return hooks->clipboardSequence();
  return clipboard->SequenceNumber();
}

}  // namespace Quillbay::Components::Files
