// Paste detection: the Shell's reports of created items and changed folders become pending
// copies of the paste marker, and each copy that is recognised becomes one paste request for
// the destination side. On the event thread.
#include <chrono>
#include <system_error>

#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/stores/wide_path.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {
namespace {

using namespace std::chrono_literals;

// How long a reported copy that cannot be examined yet (Explorer still writes it) is retried.
constexpr auto kMarkerValidationWindow = 2s;

// Explorer may still hold the copy open, or be writing it: worth another look.
bool IsWorthRetrying(const Error& error) {
  return error.code == ErrorCode::kAccessDenied || error.code == ErrorCode::kFailed;
}

}  // namespace

bool FileTransferManager::Impl::ClaimsPastes() const {
  eventThread.Check(__func__);
  return begun && available &&
         ((remote.remoteOffer && !remote.markerPending) || movedRemoteOffer.has_value());
}

void FileTransferManager::Impl::HandleShellEvent(const std::filesystem::path& path,
                                                 bool dirUpdated) {
  eventThread.Check(__func__);
  if (markers.IsFixedMarker(path)) return;
  PublishClaims();
  // A copy that this manager's offer cannot claim is another manager's while any manager of
  // the process holds an offer; with none, it is a leftover that the sweeper removes. Only a
  // created item is looked at then: every folder of every drive changes all day, and listing
  // each one that does would cost far more than the rare leftover is worth.
  if (!ClaimsPastes() && (dirUpdated || commons->markerCopies->AnyHolding() ||
                          !commons->markerCopies->IsSweeper(this))) {
    return;
  }
  if (dirUpdated) {
    // What a folder update does not name is found by looking: the marker copies in it.
    std::error_code failure;
    std::filesystem::directory_iterator entry(path, failure);
    for (std::size_t looked = 0;
         !failure && entry != std::filesystem::directory_iterator() && looked < kMaxFolderEntries;
         entry.increment(failure), ++looked) {
      if (PasteMarkerManager::IsMarkerName(entry->path())) HandleShellEvent(entry->path(), false);
    }
    return;
  }
  if (!PasteMarkerManager::IsMarkerName(path) || pendingMarkers.size() >= kMaxPendingMarkers) {
    return;
  }
  for (const PendingMarker& pending : pendingMarkers) {
    if (pending.path == path) return;
  }
  LogFileTransfer("fixed paste marker detected path=\"" + Utf16ToUtf8(WideFromPath(path)) + "\"");
  pendingMarkers.push_back({path, Now() + kMarkerValidationWindow, std::nullopt});
}

void FileTransferManager::Impl::ValidatePendingMarkers() {
  eventThread.Check(__func__);
  PublishClaims();
  const bool offerHeld = begun && available && remote.remoteOffer && !remote.markerPending;
  const bool movedHeld = begun && available && movedRemoteOffer.has_value();
  // A copy's time is up only when this round of looks began at or after its deadline: a look
  // that began in time and took long (a slow disk, a busy thread) is not its last.
  const TimePoint lookedAt = Now();
  std::size_t examined = 0;
  for (auto entry = pendingMarkers.begin();
       entry != pendingMarkers.end() && examined < kMarkersPerTick; ++examined) {
    bool keep = false;
    if (!offerHeld && !movedHeld) {
      // Another manager's offer may have reached the clipboard since the copy was reported.
      if (!commons->markerCopies->AnyHolding() && commons->markerCopies->IsSweeper(this)) {
        SweepLeftover(*entry, keep);
      }
      entry = keep ? entry + 1 : pendingMarkers.erase(entry);
      continue;
    }
    Result<std::shared_ptr<PasteMarkerManager::Paste>> recognised = recognise(entry->path);
    if (recognised.error) {
      entry->lastError = *recognised.error;
      keep = IsWorthRetrying(*recognised.error);
      if (!keep) LogFileTransfer("paste marker ignored: " + recognised.error->message);
    } else if (const std::shared_ptr<PasteMarkerManager::Paste>& paste = *recognised.value;
               !paste) {
      // Pasted from an earlier marker: no offer of this manager's claims it.
      SweepLeftover(*entry, keep);
    } else if (requestedPastes.insert(paste->identity).second) {
      if (!offerHeld) {
        EndPasteOfMovedOffer(paste);
      } else if (requestedPastes.size() > kMaxRequestedPastes ||
                 pasteRequests.size() >= kMaxPasteRequests) {
        board.SetStatusText(Features::kStatusPasteQueueFull, Network::kLogInfo, true);
        DiscardPaste(*paste);
      } else {
        QueuePaste(remote.remoteOffer->offer, paste);
      }
    }
    if (keep && lookedAt >= entry->deadline) {
      LogFileTransfer("paste marker validation timed out: " + entry->lastError->message);
      keep = false;
    }
    entry = keep ? entry + 1 : pendingMarkers.erase(entry);
  }
}

void FileTransferManager::Impl::QueuePaste(const FileTransferPacket& offer,
                                           std::shared_ptr<PasteMarkerManager::Paste> paste) {
  eventThread.Check(__func__);
  const FileTransferId transferId = NewTransferId();
  PasteRequest request{offer, std::move(paste), transferId, FileTransferIdToHex(transferId)};
  board.AddJobRow(request.transferIdText, false, offer.operation != 0, offer.names);
  // Its turn comes when the transfer before it ends.
  if (destinationJob || !pasteRequests.empty()) {
    board.Table().SetPhase(request.transferIdText, Features::TransferPhase::kWaitingForSource,
                           Features::kWaitingForTurnDetail);
  }
  pasteRequests.push_back(std::move(request));
}

void FileTransferManager::Impl::SweepLeftover(PendingMarker& pending, bool& keep) {
  eventThread.Check(__func__);
  Result<std::shared_ptr<PasteMarkerManager::Paste>> leftover = recogniseLeftover(pending.path);
  if (leftover.error) {
    pending.lastError = *leftover.error;
    keep = IsWorthRetrying(*leftover.error) && Now() < pending.deadline;
    return;
  }
  const std::shared_ptr<PasteMarkerManager::Paste>& paste = *leftover.value;
  if (!paste) return;
  LogFileTransfer("paste marker without an offer removed path=\"" + Utf16ToUtf8(paste->path) +
                  "\"");
  markers.DeleteCopy(*paste);
  AddEndedRow(false, {}, Features::kNothingToPasteDetail);
  board.SetStatusText(Features::kStatusNothingToPaste, Network::kLogInfo, true);
}

void FileTransferManager::Impl::EndPasteOfMovedOffer(
    const std::shared_ptr<PasteMarkerManager::Paste>& paste) {
  eventThread.Check(__func__);
  DiscardPaste(*paste);
  AddEndedRow(true, movedRemoteOffer->names, Features::kAlreadyMovedDetail);
  board.SetStatusText(Features::kStatusAlreadyMoved, Network::kLogInfo, true);
}

void FileTransferManager::Impl::AddEndedRow(bool cut, const std::vector<std::string>& names,
                                            const std::wstring& detail) {
  eventThread.Check(__func__);
  const std::string id = FileTransferIdToHex(NewTransferId());
  board.AddJobRow(id, false, cut, names);
  board.Table().SetPhase(id, Features::TransferPhase::kFailed, detail);
}

void FileTransferManager::Impl::PublishClaims() {
  eventThread.Check(__func__);
  const bool claims = ClaimsPastes();
  if (claims == claimsPublished) return;
  commons->markerCopies->SetHolding(this, claims);
  claimsPublished = claims;
}

void FileTransferManager::Impl::DiscardPaste(PasteMarkerManager::Paste& paste) {
  eventThread.Check(__func__);
  // A copy that may still be there keeps its identity, so that it is never taken twice. One
  // that is gone must not: its id may come back on the next copy, which would then be ignored.
  if (markers.DeleteCopy(paste) != PasteMarkerManager::CopyCleanup::kKept) {
    requestedPastes.erase(paste.identity);
  }
}

}  // namespace Quillbay::Components::Files
