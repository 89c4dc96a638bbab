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

void FileTransferManager::Impl::HandleShellEvent(const std::filesystem::path& path,
                                                 bool dirUpdated) {
  if (!begun || !available || !remote.remoteOffer) return;
  if (markers.IsFixedMarker(path)) return;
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
  if (!remote.remoteOffer || remote.markerPending) {
    // No offer on the clipboard: no copy can be a paste of it.
    pendingMarkers.clear();
    return;
  }
  // A copy's time is up only when this round of looks began at or after its deadline: a look
  // that began in time and took long (a slow disk, a busy thread) is not its last.
  const TimePoint lookedAt = Now();
  std::size_t examined = 0;
  for (auto entry = pendingMarkers.begin();
       entry != pendingMarkers.end() && examined < kMarkersPerTick; ++examined) {
    bool keep = false;
    Result<std::shared_ptr<PasteMarkerManager::Paste>> recognised = recognise(entry->path);
    if (recognised.error) {
      entry->lastError = *recognised.error;
      keep = IsWorthRetrying(*recognised.error);
      if (!keep) LogFileTransfer("paste marker ignored: " + recognised.error->message);
    } else if (const std::shared_ptr<PasteMarkerManager::Paste>& paste = *recognised.value;
               paste && requestedPastes.insert(paste->identity).second) {
      if (requestedPastes.size() > kMaxRequestedPastes ||
          pasteRequests.size() >= kMaxPasteRequests) {
        board.SetStatusText(Features::kStatusPasteQueueFull, Network::kLogInfo, true);
        DiscardPaste(*paste);
      } else {
        pasteRequests.push_back({remote.remoteOffer->offer, paste});
      }
    }
    if (keep && lookedAt >= entry->deadline) {
      LogFileTransfer("paste marker validation timed out: " + entry->lastError->message);
      keep = false;
    }
    entry = keep ? entry + 1 : pendingMarkers.erase(entry);
  }
}

void FileTransferManager::Impl::DiscardPaste(PasteMarkerManager::Paste& paste) {
  // A copy that may still be there keeps its identity, so that it is never taken twice. One
  // that is gone must not: its id may come back on the next copy, which would then be ignored.
  if (markers.DeleteCopy(paste) != PasteMarkerManager::CopyCleanup::kKept) {
    requestedPastes.erase(paste.identity);
  }
}

}  // namespace Quillbay::Components::Files
