/*
 * Carries an offer from arrival to the clipboard in two steps. HoldRemoteOffer stores it with the
 * clipboard sequence and a deadline, and WriteRemoteOfferMarker, called repeatedly, either writes
 * the marker, drops the offer or leaves it pending for another call.
 */
#include "features/paste_marker/remote_offer_marker.h"

#include <utility>

#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"

namespace Quillbay::Components::Files {

void HoldRemoteOffer(RemoteOfferHold& hold, PendingRemoteOffer offer, std::uint32_t arrivalSequence,
                     std::chrono::steady_clock::time_point arrival) {
  // A newer offer replaces the held one and starts its own window.
  hold.remoteOffer = std::move(offer);
  hold.remoteOfferSequence = arrivalSequence;
  hold.remoteOfferDeadline = arrival + kRemoteOfferMarkerWindow;
  hold.markerPending = true;
}

void WriteRemoteOfferMarker(RemoteOfferHold& hold, const MarkerWriteSeams& seams) {
  if (!hold.remoteOffer || !hold.markerPending) return;
  const std::uint32_t expected = hold.remoteOfferSequence;
  // With an arrival sequence of 40, a reading of 41 drops the offer even within the window. A call
  // exactly at the deadline still writes.
  if (seams.clipboardSequence() != expected || seams.now() > hold.remoteOfferDeadline) {
    seams.dropRemoteOffer();
    return;
  }

  // The drop below may release the held offer.
  const std::wstring markerPath = hold.remoteOffer->markerPath;
  std::uint32_t newSequence = expected;
  if (seams.writeMarker(markerPath, expected, newSequence)) {
    seams.setLastSequence(newSequence);
    seams.setGuardSequence(newSequence);
    hold.markerPending = false;
    LogFileTransfer("remote file clipboard marker written offer=" +
                    FileTransferIdToHex(hold.remoteOffer->offer.offerId) + " sequence=" +
                    std::to_string(newSequence) + " path=\"" + Utf16ToUtf8(markerPath) + "\"");
    if (seams.notifier) seams.notifier();
    seams.setStatusText(L"File transfer: paste into a destination folder");
    return;
  }
  if (newSequence == expected) return;  // Nothing was touched (the clipboard was busy).
  // A failed write that moved the sequence cannot be retried, because the check against the
  // arrival sequence would no longer pass.
  seams.setLastSequence(newSequence);
  seams.dropRemoteOffer();
  seams.setStatusText(L"File transfer: could not write the clipboard marker");
}

}  // namespace Quillbay::Components::Files
