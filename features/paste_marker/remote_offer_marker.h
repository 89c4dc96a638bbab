#pragma once
// Putting a peer's offer on the clipboard as the paste marker: the destination side holds the
// offer from its arrival and writes the marker only while nobody has copied anything since the
// offer packet arrived, and at most 2 s after that, so that a copy of the user's own is never
// overwritten by files the user did not ask for.
//
// The file-transfer manager owns a RemoteOfferHold and calls WriteRemoteOfferMarker right after
// it holds a new offer and on every tick while the marker is pending; the manager's own
// operations reach this code through MarkerWriteSeams. Runs on the manager's event thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "features/paste_marker/paste_marker_manager.h"

namespace Quillbay::Components::Files {

// How long after its arrival a peer's offer may still reach the clipboard.
inline constexpr std::chrono::seconds kRemoteOfferMarkerWindow{2};

struct RemoteOfferHold {
  std::optional<PendingRemoteOffer> remoteOffer;
  std::uint32_t remoteOfferSequence = 0;  // The clipboard's sequence number at the arrival.
  std::chrono::steady_clock::time_point remoteOfferDeadline{};
  bool markerPending = false;  // The marker is not on the clipboard yet.
};

struct MarkerWriteSeams {
  // The clipboard's sequence number now.
  std::function<std::uint32_t()> clipboardSequence;
  // Puts the marker path on the clipboard while its sequence number is the expected one: true
  // when written, with the sequence number after the write in the out-parameter, which keeps
  // the expected value when nothing changed (WriteMarkerOffer over the monitor's window).
  std::function<bool(const std::wstring& markerPath, std::uint32_t expectedSequence,
                     std::uint32_t& newSequence)>
      writeMarker;
  std::function<std::chrono::steady_clock::time_point()> now;
  // Forgets the held offer and what was queued for it (the manager's DropRemoteOffer).
  std::function<void()> dropRemoteOffer;
  // The clipboard sequence number the manager last handled (its lastSequence), moved past the
  // manager's own write.
  std::function<void(std::uint32_t sequence)> setLastSequence;
  // The same for the clipboard change guard, so that the marker just written is not taken for
  // a copy made by the user (nothing to do when the manager runs without the guard).
  std::function<void(std::uint32_t sequence)> setGuardSequence;
  // Shows a status text (and logs it, as every status text is).
  std::function<void(const std::wstring& text)> setStatusText;
  // Tells the user that files are ready to paste; may be empty.
  std::function<void()> notifier;
};

// Holds `offer`, which arrived when the clipboard's sequence number was `arrivalSequence`, at
// `arrival`; its marker is pending.
void HoldRemoteOffer(RemoteOfferHold& hold, PendingRemoteOffer offer, std::uint32_t arrivalSequence,
                     std::chrono::steady_clock::time_point arrival);

// Writes the pending marker, or drops the offer when the clipboard changed since its arrival or
// its time ran out; a write that found the clipboard busy is tried again on the next call.
void WriteRemoteOfferMarker(RemoteOfferHold& hold, const MarkerWriteSeams& seams);

}  // namespace Quillbay::Components::Files
