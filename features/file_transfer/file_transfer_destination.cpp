// The destination side of a transfer: the request for a pasted offer (FREQ), the wait for the
// source to get ready, the worker that receives, commits, acknowledges and checks the result,
// the hold (FHOL) that keeps the source waiting while the user settles a name conflict, and
// the end of the job.
#include <chrono>
#include <utility>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/transfer/file_transfer_session.h"
#include "components/stores/wide_path.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {
namespace {

using Features::TransferPhase;
namespace Type = FileTransferType;

}  // namespace

// One destination job exists at a time; further pastes wait in pasteRequests. The front request is
// taken off before it is checked, so a refused one fails its own row and is not tried again, and
// the next waits for another call.
void FileTransferManager::Impl::SendTransferRequest() {
  eventThread.Check(__func__);
  if (destinationJob || pasteRequests.empty()) return;
  PasteRequest request = std::move(pasteRequests.front());
  pasteRequests.pop_front();
  const std::string& id = request.transferIdText;
  // The peer's offer may have gone or been replaced while this paste waited its turn, so its id is
  // compared again here.
  if (!remote.remoteOffer || remote.remoteOffer->offer.offerId != request.offer.offerId) {
    DiscardPaste(*request.paste);
    board.Table().SetPhase(id, TransferPhase::kFailed, Features::kNothingToPasteDetail);
    return;
  }
  // Checked before the insert below, so this method never takes the set beyond kMaxTransferIds.
  if (usedTransferIds.size() >= kMaxTransferIds) {
    DiscardPaste(*request.paste);
    board.Table().SetPhase(id, TransferPhase::kFailed, Features::kJobLimitDetail);
    board.SetStatusText(Features::kStatusJobLimit, Network::kLogInfo, true);
    return;
  }

  const FileTransferPacket& offer = remote.remoteOffer->offer;
  auto job = std::make_shared<TransferJob>(Now());
  // The request starts as a copy of the offer, and later packets of this job (HOLD, and the cancel
  // or error FailJob sends) are copied from it in turn, so they all carry the same offer and
  // transfer ids.
  job->request = offer;
  job->request.type = Type::kRequest;
  job->request.transferId = request.transferId;
  job->transferIdText = request.transferIdText;
  job->session = session;
  job->touchActivity = touchActivity;
  // The job owns the pasted marker from here on; EndDestinationJob or ExpireSourcePreparation
  // discards it.
  job->paste = std::move(request.paste);
  job->names = offer.names;
  usedTransferIds.insert(job->request.transferId);
  destinationJob = job;
  // The row has shown the paste waiting since it was taken in; as for a new row, the rows of
  // finished transfers go.
  board.Table().DropFinished();
  board.Table().SetPhase(job->transferIdText, TransferPhase::kWaitingForSource,
                         Features::kWaitingForSourceDetail);
  if (const Result<void> sent = SendControl(job->request); sent.error) {
    FailJob(*job, *sent.error);
    // No worker will run to finish this job; the flag lets EndDestinationJob clear it away without
    // a join.
    job->done = true;
    return;
  }
  board.SetStatusText(Features::kStatusWaitingForSource, Network::kLogInfo, true);
}

// Accepts a READY that names both the transfer and the offer of the waiting job, and does so once:
// when a worker has been started, a repeated READY gets an error reply and the running job is left
// alone.
void FileTransferManager::Impl::StartReceive(const FileTransferPacket& ready) {
  eventThread.Check(__func__);
  const std::shared_ptr<Job> job = destinationJob;
  if (!job || job->request.transferId != ready.transferId ||
      job->request.offerId != ready.offerId || job->worker.joinable()) {
    SendErrorReply(ready, ErrorCode::kProtocolViolation, "unexpected READY");
    return;
  }
  const std::string id = job->transferIdText;
  board.Table().SetTotals(id, ready.size, ready.count);
  board.Table().SetPhase(id, TransferPhase::kConnecting, L"");
  const bool conflictChoice = (capabilities & kConflictCapability) != 0;
  StartWorker(job, "destination filesystem operation failed: ",
              [this, job, ready, input = InputForWorker(), conflictChoice] {
                return RunDestination(job, ready, input, conflictChoice);
              });
}

// Runs on the worker, in the order the protocol needs: connect, OPEN, receive, ACK, RESULT. The
// first error returned ends the sequence.
Result<void> FileTransferManager::Impl::RunDestination(const std::shared_ptr<Job>& job,
                                                       const FileTransferPacket& ready,
                                                       const WorkerInput& input,
                                                       bool conflictChoice) {
  const std::string id = job->transferIdText;
  FileTransferChannel channel;
  // The file channel must come from the device of the session connection.
  if (Result<void> connected =
          channel.Connect(input.peerHost, ready.endpoint, job->cancel, input.peerIdentity);
      connected.error) {
    return connected;
  }
  FileTransferPacket open = ready;
  open.type = Type::kOpen;
  if (Result<void> sent = channel.Send(open, job->cancel); sent.error) return sent;
  channel.SetCallback(job->touchActivity);

  FileTransferSession transfer;
  auto progress = [this, id](std::uint64_t received, std::uint64_t total) {
    board.UpdateProgress(id, received, total, Features::kReceivedLabel);
  };
  // Without the conflict capability this callback stays empty and BeginHold returns without
  // sending anything.
  FileConflictCallback conflict;
  if (conflictChoice) {
    conflict = [this, job](const FileConflictRequest& request) {
      return AskConflictChoice(job, request);
    };
  }
  auto hold = [this, job, conflictChoice] { return BeginHold(job, conflictChoice); };
  if (Result<void> received = transfer.Receive(
          channel, ready, job->names, Components::PathFromWide(job->paste->destination),
          input.chunkSize, job->cancel, progress, conflict, hold);
      received.error) {
    // FailureLine logs a job with an empty description as "worker failed", so a failure in Receive
    // is told apart from one before or after it.
    job->stateDescription = transfer.Describe();
    return received;
  }

  // Set before the ACK goes out: if the ACK or the RESULT fails, the received files stay and the
  // log line says destinationCommitted=1.
  job->destinationCommitted = true;
  FileTransferPacket ack = ready;
  ack.type = Type::kAck;
  // Receiving is over, so the heartbeat stops before the source hears the ACK.
  job->holdActive = false;
  if (!transfer.SkippedEntries().empty()) {
    ack.type = Type::kAckSkipped;
    ack.skipped = transfer.SkippedEntries();
  }
  board.Table().SetPhase(id, TransferPhase::kWaitingForPeer, L"");
  if (!sendControl(job->session, ack)) {
    return Error(ErrorCode::kFailed, "ACK send failed; destination retained");
  }
  job->resultWait = ResultWaitFor(ready.count, ready.size);
  Result<FileTransferPacket> result = WaitForReply(*job, true);
  if (result.error) return std::move(*result.error);
  // Operation 0 must come back with status 0 and any other operation with a nonzero status. A cut
  // (operation 1) answered with status 0 is therefore a protocol violation, though its files are
  // already committed here.
  const bool fits =
      job->request.operation == 0 ? result.value->status == 0 : result.value->status != 0;
  if (!fits) return Error(ErrorCode::kProtocolViolation, "RESULT operation mismatch");
  board.CompleteJobRow(id, *result.value,
                       static_cast<std::uint32_t>(transfer.SkippedEntries().size()));
  board.SetStatusText(Utf8ToUtf16(result.value->text), Network::kLogInfo, true);
  return {};
}

// Called on the worker through Receive. It sends the first HOLD itself; SendHoldHeartbeat repeats
// it while holdActive stays set.
Result<void> FileTransferManager::Impl::BeginHold(const std::shared_ptr<Job>& job,
                                                  bool conflictChoice) {
  if (!conflictChoice) return {};
  job->holdActive = true;
  // The heartbeat is the event thread's from now on.
  Post([] {});
  FileTransferPacket hold = job->request;
  hold.type = Type::kHold;
  if (!sendControl(job->session, hold)) {
    return Error(ErrorCode::kFailed, "conflict HOLD unavailable");
  }
  return {};
}

// Blocks the worker until the user answers, the job is cancelled or the wait runs out; the
// heartbeat runs on the event thread and so goes on meanwhile.
Result<FileConflictDecision> FileTransferManager::Impl::AskConflictChoice(
    const std::shared_ptr<Job>& job, const FileConflictRequest& request) {
  const std::string id = job->transferIdText;
  board.Table().SetPhase(id, TransferPhase::kVerifying, Features::kConflictChoiceWaitDetail);
  // A copy, because WaitForConflictChoice writes the new question id into it.
  FileConflictRequest question = request;
  Result<FileConflictDecision> decision =
      conflict.WaitForConflictChoice(question, job->cancel, *clock);
  board.Table().SetPhase(id, TransferPhase::kVerifying, Features::kConflictChoiceApplyingDetail);
  return decision;
}

void FileTransferManager::Impl::SendHoldHeartbeat() {
  eventThread.Check(__func__);
  const std::shared_ptr<Job>& job = destinationJob;
  if (!job || !job->holdActive || job->cancel || job->done) return;
  const TimePoint now = Now();
  // lastHoldSent belongs to this heartbeat; BeginHold does not set it for the HOLD it sends.
  if (now - job->lastHoldSent < kHoldInterval) return;
  FileTransferPacket hold = job->request;
  hold.type = Type::kHold;
  if (!sendControl(job->session, hold)) {
    LogFileTransfer("conflict HOLD unavailable");
    job->Cancel();
    // Cancelling sets a flag, which a worker inside a blocking system call cannot look at until
    // that call returns.
    if (job->worker.joinable()) platform->CancelBlockingIo(job->worker);
  }
  job->lastHoldSent = now;
}

// Ends a job that is done, or one cancelled before a worker was started. A cancelled job whose
// worker is still running is left until done is set, so the join does not hold up the event thread
// for a whole transfer.
void FileTransferManager::Impl::EndDestinationJob() {
  eventThread.Check(__func__);
  const std::shared_ptr<Job> job = destinationJob;
  if (!job || !(job->done || (job->cancel && !job->worker.joinable()))) return;
  // The worker reads the destination from job->paste, so it must have ended before the paste is
  // discarded.
  if (job->worker.joinable()) job->worker.join();
  if (job->paste) DiscardPaste(*job->paste);
  if (job->cancel) {
    board.Table().SetPhase(job->transferIdText, TransferPhase::kCancelled,
                           Features::kSourceFilesKeptDetail);
  }
  destinationJob.reset();
}

// Limits the time between the request and READY. Once StartReceive has started a worker this no
// longer applies, however long the transfer takes, and a job exactly kSourcePreparationWait old is
// still kept.
void FileTransferManager::Impl::ExpireSourcePreparation() {
  eventThread.Check(__func__);
  const std::shared_ptr<Job> job = destinationJob;
  if (!job || job->worker.joinable() || Now() - job->created <= kSourcePreparationWait) return;
  SendErrorReply(job->request, ErrorCode::kTimedOut, "source preparation timed out");
  board.Table().SetPhase(job->transferIdText, TransferPhase::kFailed,
                         Features::kSourcePreparationTimedOutDetail);
  if (job->paste) DiscardPaste(*job->paste);
  destinationJob.reset();
  board.SetStatusText(Features::kStatusSourcePreparationTimedOut, Network::kLogInfo, true);
}

}  // namespace Quillbay::Components::Files
