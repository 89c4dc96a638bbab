// The periodic work of a manager's event loop, run after every round: the hold heartbeat, the
// end of finished jobs, the explicit sync and the local offer, the paste marker of the peer's
// offer, the pasted copies of it, and the destination's next request and its time-out; and
// when it next has something to do, which is how long the loop sleeps.
#include <algorithm>
#include <chrono>

#include "components/files/protocol/file_transfer_log.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {

void FileTransferManager::Impl::Tick() {
  eventThread.Check(__func__);
  SendHoldHeartbeat();
  if (sourceJob && sourceJob->done) {
    if (sourceJob->worker.joinable()) sourceJob->worker.join();
    sourceJob.reset();
  }
  EndDestinationJob();
  if (begun && explicitSyncPending && explicitSyncDeadline < Now()) {
    LogFileTransfer("explicit file clipboard sync expired", Network::kLogWarning);
    explicitSyncPending = false;
  }
  const bool ready = begun && available;
  if (ready) {
    if (explicitSyncPending) {
      ReportFailure(PublishLocalOffer(true), Features::kStatusFailedPrefix);
    } else if (hooks) {
      ReportFailure(PublishLocalOffer(false), Features::kStatusFailedPrefix);
    } else {
      guard.Check();
    }
    WriteMarkerForRemoteOffer();
  }
  // Also without a session: a copy pasted after the peer went is removed.
  ValidatePendingMarkers();
  if (ready) {
    SendTransferRequest();
    ExpireSourcePreparation();
  }
  PublishClaims();
}

FileTransferManager::Impl::TimePoint FileTransferManager::Impl::NextDue() {
  eventThread.Check(__func__);
  // A limit is overrun one clock step after it has passed exactly.
  constexpr TimePoint::duration kPast(1);
  const TimePoint now = Now();
  TimePoint due = now + kLongestSleep;
  const auto consider = [&](TimePoint at) { due = std::min(due, at); };
  if (!shellEvents.empty()) consider(now);
  if (sourceJob && sourceJob->done) consider(now);
  if (const std::shared_ptr<Job>& job = destinationJob) {
    if (job->done || (job->cancel && !job->worker.joinable())) {
      consider(now);
    } else if (job->holdActive && !job->cancel) {
      consider(job->lastHoldSent + kHoldInterval);
    }
  }
  if (!pendingMarkers.empty()) consider(now + kRetryWait);
  if (!begun) return due;
  if (explicitSyncPending) {
    // While file transfer is ready, each tick tries to publish; else only the expiry is due.
    consider(available ? now + kRetryWait : explicitSyncDeadline + kPast);
  }
  if (!available) return due;
  // A clipboard change not taken in yet: the read found the clipboard busy or changing.
  const bool clipboardUnread =
      hooks ? ClipboardSequence() != lastSequence
            : guard.IsArmed() && ClipboardSequence() != guard.ArmedSequence();
  // A listener that cannot wake the loop is stood in for by looking again.
  const bool clipboardUnheard = !hooks && guard.IsArmed() && !platform->ClipboardChangesWake();
  if (clipboardUnread || clipboardUnheard || remote.markerPending) {
    consider(now + kRetryWait);
  }
  if (destinationJob) {
    if (!destinationJob->worker.joinable()) {
      consider(destinationJob->created + kSourcePreparationWait + kPast);
    }
  } else if (!pasteRequests.empty()) {
    consider(now);
  }
  return due;
}

}  // namespace Quillbay::Components::Files
