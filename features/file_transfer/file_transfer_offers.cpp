// Offers, on the event thread: the files on this computer's clipboard published to the peer
// (and withdrawn when the clipboard changes), and the peer's offer taken in for pasting.
#include <algorithm>
#include <utility>

#include "components/files/handles/file_attributes.h"
#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/relative_path.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "components/files/system/file_information.h"
#include "components/stores/wide_path.h"
#include "features/clipboard_file_list/clipboard_file_list.h"
#include "features/file_transfer/file_transfer_manager_impl.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {
namespace {

namespace Type = FileTransferType;

// The last path component: what follows the last backslash or slash.
std::wstring LastComponent(const std::wstring& path) {
  // A path without a separator is returned whole, and "C:\docs\a.txt" gives "a.txt". A path that
  // ends in a separator gives an empty string, which PublishLocalOffer refuses as a name.
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Either test is enough: the name alone, or the path being the fixed marker of this manager.
// PublishLocalOffer relies on this to keep a marker that stands for a peer's offer from being
// offered as a local file.
bool FileTransferManager::Impl::IsMarkerPath(const std::wstring& path) const {
  eventThread.Check(__func__);
  const std::filesystem::path asPath = Components::PathFromWide(path);
  return PasteMarkerManager::IsMarkerName(asPath) || markers.IsFixedMarker(asPath);
}

Result<void> FileTransferManager::Impl::WithdrawLocalOffer() {
  eventThread.Check(__func__);
  if (!localOffer) return {};
  // The copy keeps the session and offer ids, because the receiving side compares the offer id
  // with the offer it holds before it drops anything.
  FileTransferPacket revoke = localOffer->offer;
  revoke.type = Type::kRevoke;
  revoke.code = 1;
  if (Result<void> sent = SendControl(revoke); sent.error) return sent;
  // Cleared only after the revoke was accepted for sending. On failure the offer stays, and
  // PublishLocalOffer returns before it builds a new one.
  localOffer.reset();
  return {};
}

Result<void> FileTransferManager::Impl::PublishLocalOffer(bool explicitSync) {
  eventThread.Check(__func__);
  const std::uint32_t seq = ClipboardSequence();
  // An unchanged clipboard is not read again, so repeated updates cost one comparison. An explicit
  // sync goes on, since it may have to send the same offer once more.
  if (seq == lastSequence && !explicitSync) return {};

  // Every manager of the process looks at each change; one of them opens the clipboard.
  Result<std::optional<ClipboardFileList>> read =
      hooks && hooks->readFileList ? hooks->readFileList() : commons->fileLists->Read(seq, [this] {
        return ReadClipboardFileList(platform->MonitorWindow());
      });
  if (read.error) {
    if (explicitSync) explicitSyncPending = false;
    // The failed sequence counts as looked at, so the next plain call does not read the same
    // clipboard again. Both offers go too, as they belong to an earlier clipboard.
    lastSequence = seq;
    guard.SetArmedSequence(seq);
    if (Result<void> withdrawn = WithdrawLocalOffer(); withdrawn.error) return withdrawn;
    DropRemoteOffer();
    return std::move(*read.error);
  }
  // The clipboard was busy or changed while it was read: the next update or tick tries again.
  if (!*read.value) return {};
  const ClipboardFileList& list = **read.value;
  // The clipboard can change between the read and this point. Returning before lastSequence is set
  // leaves the newer content to be looked at by a later call.
  if (ClipboardSequence() != list.sequence) return {};

  const bool holdsMarker =
      std::any_of(list.paths.begin(), list.paths.end(),
                  [&](const std::wstring& path) { return IsMarkerPath(path); });
  if (explicitSync) {
    // The request is settled only here or on a read error. The returns above leave it pending
    // while the clipboard is busy or changing.
    explicitSyncPending = false;
    if (holdsMarker) return {};
    if (list.sequence == lastSequence) {
      // The clipboard is the one already handled, so the standing offer is sent again under its
      // old id. A Cut whose files were already taken (cutSequence) is not offered a second time.
      if (!list.paths.empty() && localOffer) return SendControl(localOffer->offer);
      if (list.cut && cutSequence == list.sequence) return {};
    }
  }

  // The field and the guard move together, and before the steps that can fail, so this clipboard
  // is handled once.
  lastSequence = list.sequence;
  guard.SetArmedSequence(list.sequence);
  if (Result<void> withdrawn = WithdrawLocalOffer(); withdrawn.error) return withdrawn;
  DropRemoteOffer();
  // An empty list has still withdrawn the old offer above: copying something other than files ends
  // it.
  if (list.paths.empty() || holdsMarker) return {};
  if (list.cut && (capabilities & kCutCapability) == 0) {
    board.SetStatusText(Features::kStatusNoSafeCut, Network::kLogInfo, true);
    return {};
  }

  FileTransferPacket offer;
  offer.type = Type::kOffer;
  offer.sessionId = peerSessionId;
  offer.offerId = NewTransferId();
  offer.operation = list.cut ? 1 : 0;
  // The session layer sends an offer only while the clipboard still holds its list; with hooks
  // the caller's clipboard is not the system's, so there is nothing to compare.
  if (!hooks) offer.localSequence = list.sequence;
  for (const std::wstring& path : list.paths) {
    // Only the last component goes into the packet; the full path stays on this side. One bad name
    // refuses the whole offer, not just that item.
    const std::string name = Utf16ToUtf8(LastComponent(path));
    if (name.empty() || !IsValidRelativePath(name)) {
      return Error(ErrorCode::kInvalidName, "invalid clipboard file name");
    }
    // The attributes are read only when directories are not allowed, and a single directory among
    // the items then refuses the whole offer.
    if ((capabilities & kDirectoryCapability) == 0) {
      const Result<std::uint32_t> attributes =
          QueryPathAttributes(path, "clipboard source attributes");
      if (attributes.error) return std::move(*attributes.error);
      if (*attributes.value & FileAttribute::kDirectory) {
        return Error(ErrorCode::kUnsupported, "peer cannot receive directories");
      }
    }
    offer.names.push_back(name);
  }
  // This is a trial encoding: an empty result means the names do not fit into a packet. It runs
  // before localOffer is set, so an oversized offer is neither kept nor sent.
  if (FileTransferPacket::Encode(offer).empty()) {
    return Error(ErrorCode::kLimitExceeded, "file offer exceeds protocol limits");
  }
  LogFileTransfer("local file clipboard offer queued offer=" + FileTransferIdToHex(offer.offerId) +
                  " generation=" + std::to_string(session) + " peer=" + peerHost + " sequence=" +
                  std::to_string(list.sequence) + " items=" + std::to_string(list.paths.size()) +
                  " operation=" + (list.cut ? "cut" : "copy"));
  // The full paths are kept beside the packet, which holds names only. OnCutTakenElsewhere later
  // compares the sequence and the cut flag.
  localOffer = LocalOffer{offer, list.sequence, list.cut ? 1u : 0u, list.paths};
  if (Result<void> sent = SendControl(offer); sent.error) return sent;
  board.SetStatusText(Features::kStatusReadyForPaste, Network::kLogInfo, true);
  return {};
}

// Takes the offer only while the local clipboard stays as it was when the packet arrived. With
// arrival at 40 and the clipboard now at 41, the newer local copy wins and the offer is dropped.
Result<void> FileTransferManager::Impl::AcceptRemoteOffer(const FileTransferPacket& offer,
                                                          std::uint32_t arrivalSequence) {
  eventThread.Check(__func__);
  if (offer.operation == 1 && (capabilities & kCutCapability) == 0) {
    // The peer gets the reason, but the result is a success, so no failure status is shown on this
    // side.
    SendErrorReply(offer, ErrorCode::kUnsupported, "Cut not negotiated");
    return {};
  }
  const std::uint32_t current = ClipboardSequence();
  LogFileTransfer(
      "remote file clipboard offer received offer=" + FileTransferIdToHex(offer.offerId) +
      " receivedSequence=" + std::to_string(arrivalSequence) + " currentSequence=" +
      std::to_string(current) + " items=" + std::to_string(offer.names.size()));
  if (current != arrivalSequence) {
    LogFileTransfer(
        "remote file clipboard offer ignored: local clipboard changed after packet arrival");
    return {};
  }
  // A local change not looked at yet is handled first. Left for later, it would make
  // PublishLocalOffer drop the remote offer that is about to be held.
  if (Result<void> published = PublishLocalOffer(false); published.error) return published;
  DropRemoteOffer();
  // Publishing may have taken a while, so the sequence is compared again before anything is
  // staged.
  if (ClipboardSequence() != arrivalSequence) return {};
  Result<PendingRemoteOffer> staged = markers.StageOffer(offer);
  if (staged.error) return std::move(*staged.error);
  HoldRemoteOffer(remote, std::move(*staged.value), arrivalSequence, Now());
  WriteMarkerForRemoteOffer();
  return {};
}

void FileTransferManager::Impl::WriteMarkerForRemoteOffer() {
  eventThread.Check(__func__);
  // WriteRemoteOfferMarker is a free function that gets only `remote`; these functions are its way
  // to the manager's other state.
  MarkerWriteSeams seams;
  seams.clipboardSequence = [this] { return ClipboardSequence(); };
  seams.writeMarker = [this](const std::wstring& path, std::uint32_t expected,
                             std::uint32_t& newSequence) {
    if (hooks && hooks->writeMarker) return hooks->writeMarker(path, expected, newSequence);
    return WriteMarkerOffer(platform->MonitorWindow(), path, expected, newSequence);
  };
  seams.now = [this] { return Now(); };
  seams.dropRemoteOffer = [this] { DropRemoteOffer(); };
  // Writing the marker changes the clipboard itself. Setting this and the guard's sequence lets
  // that change count as seen, so that PublishLocalOffer does not take it for a new copy by the
  // user.
  seams.setLastSequence = [this](std::uint32_t sequence) { lastSequence = sequence; };
  seams.setGuardSequence = [this](std::uint32_t sequence) { guard.SetArmedSequence(sequence); };
  seams.setStatusText = [this](const std::wstring& text) {
    board.SetStatusText(text, Network::kLogInfo, true);
  };
  seams.notifier = notifier;
  WriteRemoteOfferMarker(remote, seams);
}

void FileTransferManager::Impl::DropRemoteOffer() {
  eventThread.Check(__func__);
  DropRemoteOffer(Features::TransferPhase::kCancelled, Features::kSourceFilesKeptDetail);
}

// Ends the pastes still waiting in the queue, with the given phase and detail; jobs already
// running are not touched. It also clears movedRemoteOffer, so a caller that wants to set that
// must do so after this call.
void FileTransferManager::Impl::DropRemoteOffer(Features::TransferPhase phase,
                                                const std::wstring& detail) {
  eventThread.Check(__func__);
  remote.remoteOffer.reset();
  remote.markerPending = false;
  movedRemoteOffer.reset();
  EndQueuedPastes(phase, detail);
}

}  // namespace Quillbay::Components::Files
