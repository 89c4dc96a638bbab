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
// FRVK's code when a Cut transfer took the offer's files (1: the offer was replaced).
constexpr std::uint16_t kRevokedMoved = 2;
// A peer's error this soon after this side's own connection failed tells why it failed.
constexpr auto kPeerErrorWindow = 1s;
// A job whose connection failed this soon before its session ended was ended by the loss of
// the peer; the session's own heartbeat notices a silent peer well within it.
constexpr auto kDisconnectWindow = 30s;

// Both ids must match, so a packet that shares only the offer with the job does not touch it.
bool SameTransfer(const TransferJob& job, const FileTransferPacket& packet) {
  return job.request.transferId == packet.transferId && job.request.offerId == packet.offerId;
}

}  // namespace

void FileTransferManager::Impl::BeginSession(std::uint64_t sessionId, const std::string& host,
                                             const DeviceKey& identity,
                                             std::function<void()> newNotifier,
                                             std::function<void()> touch,
                                             std::optional<std::uint32_t> sequence) {
  eventThread.Check(__func__);
  // Clears whatever an earlier session left, and joins its workers, before the new session's
  // values are stored.
  ResetSession();
  session = sessionId;
  peerHost = host;
  peerIdentity = identity;
  notifier = std::move(newNotifier);
  touchActivity = std::move(touch);
  begun = true;
  // A clipboard that changed since the session became ready is looked at by the first tick.
  lastSequence = sequence ? *sequence : ClipboardSequence();
  if (!hooks) {
    // The guard gets the sequence already counted as seen. Its callback checks `available` first,
    // because the guard is armed before the peer's FCAP has arrived.
    const bool armed = guard.Arm(platform->MonitorWindow(), lastSequence, [this] {
      if (available) ReportFailure(PublishLocalOffer(false), Features::kStatusFailedPrefix);
    });
    // Without the guard this side announces no capabilities, neither in its reply nor in the
    // comparison below.
    if (!armed) localCapabilities = 0;
  }
  capabilities = localCapabilities;
  chunkSize = kMaxChunkBytes;
  available = capabilities == kFileTransferCapabilities;
  board.SetStatusText(available ? Features::kStatusReady : Features::kStatusUnavailable,
                      Network::kLogInfo, true);
}

void FileTransferManager::Impl::EndSession() {
  eventThread.Check(__func__);
  ResetSession();
  board.SetStatusText(Features::kStatusDisconnected, Network::kLogInfo, true);
}

void FileTransferManager::Impl::ReceivePacket(std::uint64_t sessionId,
                                              const FileTransferPacket& packet,
                                              std::uint32_t arrivalSequence) {
  eventThread.Check(__func__);
  // A packet that was queued for an earlier session is dropped by its id. `begun` is tested as
  // well because ResetSession leaves the old id in `session`.
  if (begun && sessionId == session) DispatchControlPacket(packet, arrivalSequence);
}

Result<void> FileTransferManager::Impl::ReplyCapabilities() {
  eventThread.Check(__func__);
  FileTransferPacket reply;
  reply.type = Type::kCapabilities;
  reply.sessionId = peerSessionId;
  reply.capabilities = localCapabilities;
  reply.chunkSize = kMaxChunkBytes;
  if (Result<void> sent = SendControl(reply); sent.error) return sent;
  // Set only after the reply was accepted for sending, so a failed reply is tried again when the
  // peer's next FCAP comes.
  answeredCapabilities = peerSessionId;
  LogFileTransfer("file capabilities reply queued session=" + FileTransferIdToHex(peerSessionId));
  return {};
}

void FileTransferManager::Impl::DispatchControlPacket(const FileTransferPacket& packet,
                                                      std::uint32_t arrivalSequence) {
  eventThread.Check(__func__);
  const std::string type = Network::FourCCText(packet.type);
  if (packet.type == Type::kCapabilities) {
    // Stored before the reply is built, since ReplyCapabilities sends this id back.
    peerSessionId = packet.sessionId;
    capabilities = localCapabilities;
    // The smaller limit wins, so a peer that names a larger chunk than kMaxChunkBytes gets
    // kMaxChunkBytes.
    chunkSize = std::min(packet.chunkSize, kMaxChunkBytes);
    available = capabilities == kFileTransferCapabilities;
    // An FCAP that answers this side's own answer is not answered again: two peers that each
    // answered every FCAP would send them to each other for as long as the session lasts.
    if (answeredCapabilities != peerSessionId) {
      // Leaving here on failure keeps the failure text on the status line instead of overwriting
      // it below.
      if (!ReportFailure(ReplyCapabilities(), Features::kStatusPrefix)) return;
    }
    LogFileTransfer("file capabilities accepted session=" + FileTransferIdToHex(peerSessionId));
    board.SetStatusText(available ? Features::kStatusReady : Features::kStatusNotSupported,
                        Network::kLogInfo, true);
    return;
  }
  // FCAP was handled above, so it can still arrive and change this. Other packets are logged and
  // dropped without a reply.
  if (!available) {
    LogFileTransfer("file control ignored packet=" + type + " reason=file transfer unavailable",
                    Network::kLogError);
    return;
  }
  // Packets with another session id get no error reply either; they are only logged.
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
      // An ack that reports skipped items makes sense only with the conflict capability. With it,
      // the packet is handled like a plain ack.
      if (!conflictChoice) {
        SendErrorReply(packet, ErrorCode::kUnsupported, "conflict capability not negotiated");
        return;
      }
      [[fallthrough]];
    case Type::kAck:
      // An ack that comes too early, too late or for another transfer is ignored without a reply.
      if (sourceJob && SameTransfer(*sourceJob, packet) && sourceJob->awaitingAck) {
        sourceJob->DeliverAck(packet);
      }
      return;
    case Type::kHold:
      if (conflictChoice && sourceJob && SameTransfer(*sourceJob, packet) &&
          sourceJob->awaitingAck && !sourceJob->done) {
        // The time counts from now and is not added to the old deadline: holds at 100 s and 110 s
        // ask for 130 s and then 140 s, not 160 s.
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
      // The result counts only once the destination has committed its files; before that it is
      // ignored.
      if (destinationJob && SameTransfer(*destinationJob, packet) &&
          destinationJob->destinationCommitted) {
        destinationJob->DeliverResult(packet);
      }
      return;
    case Type::kRevoke:
      // A revoke for an offer already replaced or dropped here does nothing.
      if (remote.remoteOffer && remote.remoteOffer->offer.offerId == packet.offerId) {
        // The offer and the marker state are copied first, because DropRemoteOffer resets both.
        // Read afterwards, markerPending would be false in each case.
        const FileTransferPacket offer = remote.remoteOffer->offer;
        const bool onClipboard = !remote.markerPending;
        if (packet.code == kRevokedMoved) {
          // Another transfer took the Cut: its marker may stay on the clipboard, and what is
          // pasted of it from now on ends at once with the reason.
          DropRemoteOffer(TransferPhase::kFailed, Features::kAlreadyMovedDetail);
          // Set after the drop, which clears this field too. It is kept only when the marker had
          // already left the pending state.
          if (onClipboard) movedRemoteOffer = offer;
        } else {
          DropRemoteOffer(TransferPhase::kFailed, Features::kNothingToPasteDetail);
        }
      }
      return;
    default:
      // Types not listed above are answered with an error instead of being silently ignored.
      SendErrorReply(packet, ErrorCode::kProtocolViolation, "data packet on control channel");
      return;
  }
}

// Ends the job the packet names and shows the peer's reason. An error marks the row as failed at
// once, while a cancel marks it as cancelling and leaves the end to the job.
void FileTransferManager::Impl::OnRemoteStop(const FileTransferPacket& packet) {
  eventThread.Check(__func__);
  const bool error = packet.type == Type::kError;
  LogFileTransfer(std::string(error ? "remote error" : "remote cancel") +
                      " transfer=" + FileTransferIdToHex(packet.transferId) +
                      " offer=" + FileTransferIdToHex(packet.offerId) +
                      " entry=" + std::to_string(packet.entry) +
                      " code=" + std::to_string(packet.code) + " reason=\"" + packet.text + "\"",
                  error ? Network::kLogError : Network::kLogInfo);
  const std::wstring text = Utf8ToUtf16(packet.text);
  // An error without a transfer id is about an offer, for which no transfer exists yet, so there
  // is no job or row to change.
  if (error && IsZeroId(packet.transferId)) {
    board.SetStatusText(Features::kStatusOfferFailedPrefix + text, Network::kLogInfo, true);
    return;
  }
  const std::wstring remoteError =
      Features::kRemoteErrorPrefix + Features::ReadableFailure(packet.text);
  bool matched = false;
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    // A job that is done or already cancelled keeps the phase it has.
    if (!IsJobLive(job) || !SameTransfer(*job, packet)) continue;
    matched = true;
    const std::string id = job->transferIdText;
    if (error) {
      // Written before Cancel, so the peer's reason is in the row before the worker can stop and
      // report something of its own.
      board.Table().SetPhase(id, TransferPhase::kFailed, remoteError);
    } else {
      board.Table().SetPhase(id, TransferPhase::kCancelling, Features::kPeerCancellingDetail);
    }
    job->Cancel();
    // A worker blocked in a read or write cannot notice the cancel flag, so the call it waits in
    // is broken off as well.
    if (job->worker.joinable()) platform->CancelBlockingIo(job->worker);
  }
  // The peer's error usually follows the close of the file channel that it caused, which
  // ended this side's job a moment before: it says more than our socket's failure did.
  if (!matched && error &&
      board.Table().ReplaceConnectionFailure(FileTransferIdToHex(packet.transferId),
                                             TransferPhase::kFailed, remoteError, Now(),
                                             kPeerErrorWindow)) {
    matched = true;
  }
  // A stop for a transfer that is unknown or long finished leaves the status line alone.
  if (!matched) return;
  board.SetStatusText(error ? Features::kStatusRemoteErrorPrefix + text
                            : std::wstring(Features::kStatusCancelledByPeer),
                      Network::kLogInfo, true);
}

void FileTransferManager::Impl::OnClipboardUpdate() {
  eventThread.Check(__func__);
  if (begun && available) {
    ReportFailure(PublishLocalOffer(false), Features::kStatusFailedPrefix);
  }
}

// Only notes the request and its deadline; the clipboard is not read here. A second request while
// one is pending does not move the deadline.
void FileTransferManager::Impl::OnExplicitSync() {
  eventThread.Check(__func__);
  if (!begun || explicitSyncPending) return;
  explicitSyncDeadline = Now() + kExplicitSyncWindow;
  explicitSyncPending = true;
}

// Acts only if this manager's own offer is a Cut of the very same clipboard sequence. An offer
// made from a later clipboard is left alone.
void FileTransferManager::Impl::OnCutTakenElsewhere(std::uint32_t sequence) {
  eventThread.Check(__func__);
  if (!begun || !localOffer || localOffer->cut == 0 || localOffer->sequence != sequence) return;
  // Remembered so that an explicit sync of the unchanged clipboard does not offer the same Cut
  // again.
  cutSequence = sequence;
  WithdrawMovedOffer();
}

// The caller must have checked that localOffer is set, as it is used here without a test.
void FileTransferManager::Impl::WithdrawMovedOffer() {
  eventThread.Check(__func__);
  FileTransferPacket revoke = localOffer->offer;
  revoke.type = Type::kRevoke;
  revoke.code = kRevokedMoved;
  movedOffers.push_back(localOffer->offer.offerId);
  // The list is bounded: beyond kMaxMovedOffers the oldest id is forgotten first.
  if (movedOffers.size() > kMaxMovedOffers) movedOffers.pop_front();
  if (const Result<void> sent = SendControl(revoke); sent.error) {
    // The peer's paste still ends at once: its request is told the files were moved.
    LogFileTransfer("file offer withdrawal unavailable: " + sent.error->message);
  }
  // Cleared even if the send failed, unlike in WithdrawLocalOffer, because the files are no longer
  // there to be offered.
  localOffer.reset();
}

// An empty id means both jobs and the queued pastes. With sendCancel the peer is told too;
// ResetSession passes false because its session is already over.
void FileTransferManager::Impl::CancelJobs(bool sendCancel, const std::string& transferIdHex) {
  eventThread.Check(__func__);
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    if (!job) continue;
    const std::string id = job->transferIdText;
    if (!transferIdHex.empty() && transferIdHex != id) continue;
    // A job already being cancelled is skipped, so the peer is not told twice. Without sendCancel
    // the job goes on to Cancel even then, since ResetSession joins its worker next.
    if (sendCancel && !IsJobLive(job)) continue;
    if (!job->done) {
      board.Table().SetPhase(id, TransferPhase::kCancelling, Features::kStoppingDetail);
      if (sendCancel) {
        // The copy carries the job's transfer and offer ids, which the peer needs to find its own
        // side of the transfer.
        FileTransferPacket cancel = job->RequestCopy();
        cancel.type = FileTransferType::kCancel;
        cancel.code = 1;
        // A failed send is only logged, and the job on this side is cancelled all the same.
        if (const Result<void> sent = SendControl(cancel); sent.error) {
          LogFileTransfer("file cancel unavailable: " + sent.error->message);
        }
      }
    }
    job->Cancel();
    if (job->worker.joinable()) platform->CancelBlockingIo(job->worker);
  }
  if (transferIdHex.empty()) {
    EndQueuedPastes(TransferPhase::kCancelled, Features::kDisconnectedDetail);
    return;
  }
  // A paste that still waits for its turn goes without a word to the peer, which has not
  // heard of it.
  for (auto request = pasteRequests.begin(); request != pasteRequests.end(); ++request) {
    if (request->transferIdText != transferIdHex) continue;
    DiscardPaste(*request->paste);
    board.Table().SetPhase(transferIdHex, TransferPhase::kCancelled,
                           Features::kSourceFilesKeptDetail);
    // Erasing invalidates the iterator, so the function returns at once instead of continuing the
    // loop.
    pasteRequests.erase(request);
    return;
  }
}

// Each paste is discarded and its row closed before the queue is cleared, so no row is left
// waiting for a paste that is gone.
void FileTransferManager::Impl::EndQueuedPastes(TransferPhase phase, const std::wstring& detail) {
  eventThread.Check(__func__);
  for (PasteRequest& request : pasteRequests) {
    DiscardPaste(*request.paste);
    board.Table().SetPhase(request.transferIdText, phase, detail);
  }
  pasteRequests.clear();
}

// Brings the manager back to the state without a session. The order matters: sending is shut off
// first, then the workers are cancelled and joined, and only then is the state they may use
// cleared. It is also safe to run when no session has begun, as BeginSession does.
void FileTransferManager::Impl::ResetSession() {
  eventThread.Check(__func__);
  // From here on SendControl refuses packets, so nothing more goes out for the ending session.
  begun = false;
  available = false;
  notifier = nullptr;
  guard.Disarm();
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    // Set before CancelJobs wakes the workers, so a worker that stops because of the cancel
    // already finds it.
    if (job) job->sessionEnded = true;
  }
  // Both jobs are cancelled before either is joined, so they wind down at the same time and the
  // wait below is shorter.
  CancelJobs(false, "");
  for (const std::shared_ptr<Job>& job : {sourceJob, destinationJob}) {
    if (!job) continue;
    // The event thread waits here until the worker has returned. The paste is discarded only
    // afterwards, when the worker can no longer be using it.
    if (job->worker.joinable()) job->worker.join();
    if (job->paste) DiscardPaste(*job->paste);
    board.Table().SetPhase(job->transferIdText, TransferPhase::kCancelled,
                           Features::kDisconnectedDetail);
  }
  // Also the jobs that ended a moment ago, when their connection went with the peer.
  board.Table().ReplaceConnectionFailures(TransferPhase::kCancelled, Features::kDisconnectedDetail,
                                          Now(), kDisconnectWindow);
  sourceJob.reset();
  destinationJob.reset();
  localOffer.reset();
  // CancelJobs has already ended the queued pastes; this clears the held offer, its pending marker
  // and movedRemoteOffer.
  DropRemoteOffer(TransferPhase::kCancelled, Features::kDisconnectedDetail);
  movedOffers.clear();
  explicitSyncPending = false;
  cutSequence.reset();
  peerSessionId = {};
  peerIdentity = {};
  // Without this, an FCAP in the next session that carried the same id would get no answer.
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

// Passes on the raw sendControl rather than SendControl, whose check ties it to the event thread.
void FileTransferManager::Impl::FailJob(Job& job, const Error& error) {
  Files::FailJob(job, error, sendControl, board, Now());
}

// A null job counts as not live. The row is asked as well, because it can be closed while the
// job's own flags are still unset.
bool FileTransferManager::Impl::IsJobLive(const std::shared_ptr<Job>& job) const {
  return job && !job->done && !job->cancel && board.IsRowLive(job->transferIdText);
}

Result<void> FileTransferManager::Impl::SendControl(const FileTransferPacket& packet) {
  eventThread.Check(__func__);
  // Refused outside a session and when the queue does not take the packet. Both give the same
  // error, so callers need not tell them apart.
  if (!begun || !sendControl(session, packet)) {
    return Error(ErrorCode::kFailed, "file control queue unavailable");
  }
  return {};
}

bool FileTransferManager::Impl::SendErrorReply(FileTransferPacket packet, std::uint16_t code,
                                               const std::string& reason) {
  eventThread.Check(__func__);
  LogFileTransfer("error reply transfer=" + FileTransferIdToHex(packet.transferId) +
                      " offer=" + FileTransferIdToHex(packet.offerId) +
                      " protocolError=" + std::to_string(code) + " reason=\"" + reason + "\"",
                  Network::kLogError);
  // The packet is this function's own copy. Its ids stay as they were, so the peer can match the
  // error to the transfer or offer it sent.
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

// Returns true on success and then leaves the status line alone, so a caller can go on directly
// from the result.
bool FileTransferManager::Impl::ReportFailure(const Result<void>& result, const wchar_t* prefix) {
  if (!result.error) return true;
  board.SetStatusText(prefix + Utf8ToUtf16(result.error->message), Network::kLogError, true);
  return false;
}

std::uint32_t FileTransferManager::Impl::ClipboardSequence() {
  // With this hook set, the sequence checks of this class follow the caller's clipboard instead of
  // the system's.
  if (hooks && hooks->clipboardSequence) return hooks->clipboardSequence();
  return clipboard->SequenceNumber();
}

}  // namespace Quillbay::Components::Files
