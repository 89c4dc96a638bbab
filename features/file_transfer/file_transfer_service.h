#pragma once
// The file-transfer service as the share-clipboard service uses it: told about sessions and
// their file-control packets, asked for a status line, the transfer rows and an open name
// conflict.
//
// The file-transfer coordination (per-session managers, offers with the clipboard, paste
// detection, the transfer window) is not built yet. Until it is, this service has no
// sessions: its callbacks do nothing, it reports no transfer and no conflict, and its status
// line says it is disconnected. It keeps the interface, the life cycle and the threading
// contract the coordination will fill: made by the share-clipboard service's Start, used on
// the UI thread, stopped before and destroyed after the peer network stops.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/sessions/peer_network.h"
#include "features/file_transfer/file_conflict_request.h"
#include "features/file_transfer/transfer_status.h"

namespace Quillbay::Features {

class FileTransferService {
 public:
  // Made for each new session; an empty result means nobody is told of received files.
  using NotifierFactory = std::function<std::function<void()>()>;

  // Keeps `network` (not owned; outlives this service) and the factory. Starts nothing.
  FileTransferService(Components::PeerNetwork* network, NotifierFactory notifierFactory);
  ~FileTransferService();
  FileTransferService(const FileTransferService&) = delete;
  FileTransferService& operator=(const FileTransferService&) = delete;

  // What the session layer calls about sessions and file-control packets.
  Components::PeerNetwork::FileCallbacks Callbacks();
  // A change of the local clipboard, before the clipboard manager sees it.
  void HandleClipboardUpdate();
  // A peer asked for the current clipboard: publish its files.
  void PublishCurrentClipboard();
  std::optional<FileConflictRequest> PendingConflict() const;
  // "PEER: STATUS" for each active session joined by " | "; "File transfer: disconnected"
  // without one.
  std::wstring StatusText() const;
  std::vector<TransferStatus> Transfers() const;
  // Ends the work of every session; control packets are dropped afterwards. Idempotent.
  void Stop();

 private:
  // Kept for the session work to come: sending control packets and telling of received files.
  Components::PeerNetwork* const network;
  const NotifierFactory notifierFactory;
};

}  // namespace Quillbay::Features
