// The source side of a transfer: whether a peer's request (FREQ) for the offered files is
// served, on the event thread, and the worker that scans, streams, waits for the
// acknowledgement and completes the source.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/transfer/file_transfer_session.h"
#include "components/files/transfer/file_transfer_session_impl.h"
#include "components/stores/wide_path.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;
using Features::kAlreadyMovedText;
using Features::TransferPhase;
namespace Type = FileTransferType;

// The destination must open the file channel this long after FRDY.
constexpr auto kOpenWait = 30s;

// One log line of a failed step: info for a cancellation, error otherwise.
void LogStepFailure(const char* head, const TransferJob& job, const FileTransferSession& transfer,
                    const Error& error) {
  LogFileTransfer(std::string(head) + " transfer=" + job.transferIdText + " " +
                      transfer.Describe() + " reason=\"" + error.message + "\"",
                  error.code == ErrorCode::kCancelled ? Network::kLogInfo : Network::kLogError);
}

// Matches an opening packet to the ready packet of one transfer. The session, offer and transfer
// IDs must all agree, and so must the token, which RunSource creates afresh for the ready packet.
bool OpensTransfer(const FileTransferPacket& open, const FileTransferPacket& ready) {
  return open.type == Type::kOpen && open.sessionId == ready.sessionId &&
         open.offerId == ready.offerId && open.transferId == ready.transferId &&
         open.token == ready.token;
}

}  // namespace

// Carries a deadline from the manager's clock, Now(), over to the steady clock that the channel
// calls take, by adding the time still left. With 12 s left it gives steady now plus 12 s; a
// deadline already passed gives a point in the past.
std::chrono::steady_clock::time_point FileTransferManager::Impl::ChannelDeadline(
    TimePoint deadline) const {
  return std::chrono::steady_clock::now() + (deadline - Now());
}

void FileTransferManager::Impl::StartSend(const FileTransferPacket& request) {
  eventThread.Check(__func__);
  // Done here as well as in Tick, so that a request arriving before the next tick is not refused
  // as busy. A job whose revoke could not be sent is done without ever having had a thread, hence
  // the joinable test.
  if (sourceJob && sourceJob->done) {
    if (sourceJob->worker.joinable()) sourceJob->worker.join();
    sourceJob.reset();
  }
  if (usedTransferIds.contains(request.transferId)) {
    // A repeated request gets the result it already had: the completion, which may have
    // deleted the sources of a Cut, never runs twice.
    const auto remembered = rememberedResults.find(request.transferId);
    // With no remembered result, for instance while the first request is still running or after it
    // was refused, the repeat is dropped without a reply.
    if (remembered != rememberedResults.end()) {
      if (const Result<void> sent = SendControl(remembered->second); sent.error) {
        LogFileTransfer("file result replay unavailable: " + sent.error->message);
      }
    }
    return;
  }
  // Tested after the repeat check, so known IDs are still answered when the quota is full, and
  // before the insert, so the set cannot outgrow the limit.
  if (usedTransferIds.size() >= kMaxTransferIds) {
    SendErrorReply(request, ErrorCode::kLimitExceeded, "session transfer ID quota");
    return;
  }
  // Recorded before the remaining checks: a request refused below as busy or expired has used up
  // its ID, and another try needs a new one.
  usedTransferIds.insert(request.transferId);
  if (sourceJob) {
    SendErrorReply(request, ErrorCode::kLimitExceeded, "sender busy");
    return;
  }
  // Only chooses the wording of the refusal. A served Cut has no local offer any more, so its ID
  // is looked up among the moved ones.
  const bool moved =
      std::find(movedOffers.begin(), movedOffers.end(), request.offerId) != movedOffers.end();
  if (!localOffer || localOffer->offer.offerId != request.offerId) {
    SendErrorReply(request, ErrorCode::kOfferExpired, moved ? kAlreadyMovedText : "offer expired");
    return;
  }
  // One Cut serves one transfer, whichever session's peer asks first: the others' offers of
  // it are withdrawn.
  if (localOffer->cut != 0 && !commons->cuts->Claim(localOffer->sequence, cutListener)) {
    cutSequence = localOffer->sequence;
    WithdrawMovedOffer();
    SendErrorReply(request, ErrorCode::kOfferExpired, kAlreadyMovedText);
    return;
  }

  const bool cut = localOffer->cut != 0;
  auto job = TransferJob::ForSource(request, cut, session, touchActivity, Now());
  job->names = localOffer->offer.names;
  // Set before the revoke is sent, so that a failure there leaves a finished job for the next Tick
  // or StartSend to clear away.
  sourceJob = job;
  board.AddJobRow(job->transferIdText, true, cut, localOffer->offer.names);
  // The worker gets its own copy, because a Cut resets localOffer below and the event thread goes
  // on using that member while the worker runs.
  LocalOffer offer = *localOffer;
  if (cut) {
    cutSequence = offer.sequence;
    FileTransferPacket revoke = offer.offer;
    revoke.type = Type::kRevoke;
    revoke.code = 2;
    // The offer is revoked before any file is read. If that fails, no worker starts, so the job
    // must be marked done here.
    if (const Result<void> sent = SendControl(revoke); sent.error) {
      FailJob(*job, *sent.error);
      job->done = true;
      return;
    }
    // A Cut serves one transfer: the files go away with it.
    movedOffers.push_back(offer.offer.offerId);
    // The oldest goes first; a late request for a dropped offer is then told that it expired, not
    // that it was moved.
    if (movedOffers.size() > kMaxMovedOffers) movedOffers.pop_front();
    localOffer.reset();
  }
  board.SetStatusText(Features::kStatusPreparingSource, Network::kLogInfo, true);
  StartWorker(job, "source filesystem operation failed: ",
              [this, job, offer = std::move(offer), input = InputForWorker()] {
                return RunSource(job, offer, input);
              });
}

// Runs on the worker thread. Each step feeds the next: the scan gives the totals and the listener
// gives the port that the ready packet announces, and the acknowledgement must match those totals.
// A failure before CompleteSource returns early, so the step that may delete a Cut's sources is
// not reached.
Result<void> FileTransferManager::Impl::RunSource(const std::shared_ptr<Job>& job,
                                                  const LocalOffer& offer,
                                                  const WorkerInput& input) {
  const std::string id = job->transferIdText;
  const bool cut = offer.cut != 0;
  FileTransferSession transfer;
  if (const std::chrono::milliseconds slow = commons->slowCutRereadForTesting; slow.count() > 0) {
    transfer.StateForTesting().beforeCutRereadForTesting = [slow](std::size_t) {
      std::this_thread::sleep_for(slow);
    };
  }
  std::vector<std::filesystem::path> sources;
  for (const std::wstring& path : offer.paths) sources.push_back(Components::PathFromWide(path));
  if (Result<void> scanned = transfer.Scan(sources, cut, job->cancel); scanned.error) {
    LogStepFailure("source scan failed", *job, transfer, *scanned.error);
    return scanned;
  }

  FileTransferChannel listener;
  const Result<std::uint16_t> port = listener.Listen();
  if (port.error) return std::move(*port.error);
  FileTransferPacket ready;
  {
    // The totals go into the shared request under its lock. The type, port and token are then set
    // on the local copy alone, so the token is not stored in the job.
    std::lock_guard lock(job->replyMutex);
    job->request.count = static_cast<std::uint32_t>(transfer.EntryCount());
    job->request.size = transfer.TotalBytes();
    ready = job->request;
  }
  ready.type = Type::kReady;
  ready.endpoint = *port.value;
  ready.token = NewTransferToken();
  board.Table().SetTotals(id, transfer.TotalBytes(),
                          static_cast<std::uint32_t>(transfer.EntryCount()));
  board.Table().SetPhase(id, TransferPhase::kConnecting, L"");
  if (!sendControl(job->session, ready)) return Error(ErrorCode::kFailed, "READY send failed");

  // Fixed once for the whole loop, so rejected connections do not extend the wait: if one is
  // turned away after 20 s, the next has 10 s left.
  const TimePoint openDeadline = Now() + kOpenWait;
  FileTransferChannel channel;
  for (;;) {
    Result<FileTransferChannel> accepted = listener.Accept(
        input.peerHost, job->cancel, ChannelDeadline(openDeadline), input.peerIdentity);
    if (accepted.error) return std::move(*accepted.error);
    const Result<FileTransferPacket> open =
        accepted.value->Receive(job->cancel, ChannelDeadline(openDeadline));
    if (open.error) return std::move(*open.error);
    if (Now() > openDeadline) return Error(ErrorCode::kTimedOut, "OPEN deadline");
    if (OpensTransfer(*open.value, ready)) {
      channel = std::move(*accepted.value);
      break;
    }
    // Whoever it was did not learn the token from FRDY: that connection goes, the wait for
    // the destination's goes on.
    LogFileTransfer("invalid FILE_OPEN; closing unbound channel");
  }
  channel.SetCallback(job->touchActivity);

  const auto progress = [this, id](std::uint64_t sent, std::uint64_t total) {
    board.UpdateProgress(id, sent, total, Features::kSentLabel);
  };
  const auto dataSent = [this, job, id] {
    job->awaitingAck = true;
    board.Table().SetPhase(id, TransferPhase::kWaitingForPeer, L"");
  };
  if (Result<void> sent =
          transfer.SendFiles(channel, ready, input.chunkSize, job->cancel, progress, dataSent);
      sent.error) {
    LogStepFailure("send failed", *job, transfer, *sent.error);
    return sent;
  }

  Result<FileTransferPacket> ack = WaitForReply(*job, false);
  if (ack.error) return std::move(*ack.error);
  // Checked before completion, which may delete the sources of a Cut. If the scan found 3 entries
  // of 500 bytes in total, an acknowledgement of 3 entries and 400 bytes ends the transfer here.
  if (ack.value->count != transfer.EntryCount() || ack.value->size != transfer.TotalBytes()) {
    return Error(ErrorCode::kProtocolViolation, "ACK totals mismatch");
  }
  board.Table().SetPhase(id, TransferPhase::kFinishing, L"");
  Result<FileTransferPacket> result =
      transfer.CompleteSource(*ack.value, cut, job->cancel, ack.value->skipped);
  if (result.error) return std::move(*result.error);
  board.CompleteJobRow(id, *result.value, static_cast<std::uint32_t>(ack.value->skipped.size()));
  // Posted because the remembered results belong to the event thread, and ahead of the send, so
  // that a result the peer missed can still be replayed by StartSend.
  Post([this, job, packet = *result.value] { RememberResult(job, packet); });
  // A failed send is only logged: the source is already complete, so the job still ends as a
  // success.
  if (!sendControl(job->session, *result.value)) {
    LogFileTransfer("RESULT unavailable; never replay source deletion");
  }
  return {};
}

void FileTransferManager::Impl::RememberResult(const std::shared_ptr<Job>& job,
                                               const FileTransferPacket& result) {
  eventThread.Check(__func__);
  // The session may have ended or been replaced while this call was queued; a result of the old
  // one must not answer requests in the new.
  if (!begun || job->session != session) return;
  rememberedResults[job->request.transferId] = result;
  while (rememberedResults.size() > kMaxRememberedResults) {
    rememberedResults.erase(rememberedResults.begin());
  }
  board.SetStatusText(Utf8ToUtf16(result.text), Network::kLogInfo, true);
}

}  // namespace Quillbay::Components::Files
