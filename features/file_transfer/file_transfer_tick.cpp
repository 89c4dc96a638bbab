// The periodic work of a manager's event loop, run after every round: the hold heartbeat, the
// end of finished jobs, the explicit sync and the local offer, the paste marker of the peer's
// offer, the pasted copies of it, and the destination's next request and its time-out.
#include <chrono>

#include "components/files/protocol/file_transfer_log.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {

void FileTransferManager::Impl::Tick() {
  SendHoldHeartbeat();
  if (sourceJob && sourceJob->done) {
    if (sourceJob->worker.joinable()) sourceJob->worker.join();
    sourceJob.reset();
  }
  EndDestinationJob();
  if (!begun) return;
  if (explicitSyncPending && explicitSyncDeadline < Now()) {
    LogFileTransfer("explicit file clipboard sync expired", Network::kLogWarning);
    explicitSyncPending = false;
  }
  if (!available) return;
  if (explicitSyncPending) {
    ReportFailure(PublishLocalOffer(true), Features::kStatusFailedPrefix);
  } else if (hooks) {
    ReportFailure(PublishLocalOffer(false), Features::kStatusFailedPrefix);
  } else {
    guard.Check();
  }
  WriteMarkerForRemoteOffer();
  ValidatePendingMarkers();
  SendTransferRequest();
  ExpireSourcePreparation();
}

}  // namespace Quillbay::Components::Files
