#pragma once
// Joins file transfer to the peer sessions. The share-clipboard service owns one; the session
// layer tells it, through Callbacks(), when a session becomes ready, when it ends and when a
// file-transfer control packet arrives, and the tray reaches the transfers of every session
// through it. It keeps one manager per session in a small table (see StartSession for its
// limit) and never calls a manager while it holds its own lock, so no manager lock is ever
// taken under it.
//
// Threads: the session worker (the callbacks; through the managers' job threads, the control
// sender) and the UI thread (everything else). Made before the peer network starts and
// stopped before it stops.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/files/transfer/file_conflict.h"
#include "components/sessions/peer_network.h"
#include "features/file_transfer/control_sender.h"
#include "features/file_transfer/session_transfers.h"
#include "features/file_transfer/transfer_commons.h"
#include "features/file_transfer/transfer_status.h"

namespace Quillbay::Features {

using Components::Files::FileConflictDecision;
using Components::Files::FileConflictRequest;

class FileTransferService {
 public:
  // Called once per started session, with its id, for the function that tells the tray of that
  // peer's files ready to paste; an empty result tells nobody.
  using NotifierFactory = std::function<std::function<void()>(std::uint64_t session)>;
  // Makes the manager of a new session around the control sender; its work starts now.
  using ManagerFactory = std::function<std::shared_ptr<Components::Files::SessionTransfers>(
      Components::Files::ControlSender sendControl)>;

  // What a test puts in place of the product's parts; an empty member takes the product's.
  struct Parts {
    ManagerFactory makeManager;  // FileTransferManagers without hooks.
    // The device list that names a session's peer: the network's.
    std::function<std::vector<Components::PeerNetwork::Device>()> devices;
  };

  // Keeps `network` (not owned; outlives the service; may be null, then nothing is sent and
  // no peer is named) and the factory. Starts nothing. The product's managers call `rowAdded`
  // on their event threads after each new transfer row (may be empty).
  FileTransferService(Components::PeerNetwork* network, NotifierFactory notifierFactory,
                      Parts parts = {}, const std::function<void()>& rowAdded = {});
  ~FileTransferService();
  FileTransferService(const FileTransferService&) = delete;
  FileTransferService& operator=(const FileTransferService&) = delete;

  // What the session layer calls, on its worker thread.
  Components::PeerNetwork::FileCallbacks Callbacks();
  // A session became ready: a new manager for it begins, unless the service stopped or the
  // session already has one. While 8 or more slots exist, the slots of ended sessions go
  // first, lowest id first; with 8 live sessions the new one is added all the same.
  void StartSession(std::uint64_t session, bool initiator, const std::string& peerHost,
                    const Components::DeviceKey& peerIdentity, std::function<void()> touchActivity);
  // The session's manager ends; its slot and rows stay until evicted or stopped.
  void EndSession(std::uint64_t session);
  // Hands the packet to the session's manager; dropped for an unknown or ended session, or
  // once stopped.
  void HandleControlPacket(std::uint64_t session,
                           const Components::Files::FileTransferPacket& packet,
                           std::uint32_t clipboardSequence);
  // The managers' control sender: false without a network, else the network's SendFile.
  bool SendControlPacket(std::uint64_t session,
                         const Components::Files::FileTransferPacket& packet);

  // For the tray, on the UI thread. Cancel, PendingConflict, ResolveConflict and Transfers
  // reach every manager, ended sessions' too; the others only live sessions'.
  void Cancel(const std::string& transferId);  // Nothing for "".
  std::optional<FileConflictRequest> PendingConflict() const;
  void HandleClipboardUpdate();    // WM_CLIPBOARDUPDATE, before the clipboard manager sees it.
  void PublishCurrentClipboard();  // A peer asked for the current clipboard.
  void ResolveConflict(const std::string& requestId, const FileConflictDecision& decision);
  // "PEER: STATUS" for each live session joined by " | ", in session order; "File transfer:
  // disconnected" without one.
  std::wstring StatusText() const;
  // Every manager's rows, each with its session's peer name, in session order.
  std::vector<TransferStatus> Transfers() const;
  // Ends the work of every session and waits for it; nothing is added afterwards. Idempotent.
  void Stop();

  // For tests of a slow disk and a loaded computer (TransferCommons::slowCutRereadForTesting,
  // slowStartForTesting); before any session.
  void SetSlownessForTesting(std::chrono::milliseconds cutReread, std::chrono::milliseconds start) {
    commons->slowCutRereadForTesting = cutReread;
    commons->slowStartForTesting = start;
  }

 private:
  struct FileTransferSessionSlot {
    std::shared_ptr<Components::Files::SessionTransfers> manager;
    std::wstring peerName;  // Empty when the device list had no entry for the session.
    bool active = true;     // From the session's start until its end.
  };
  struct SlotCopy {
    std::uint64_t session = 0;
    FileTransferSessionSlot slot;
  };

  // The slots in ascending session id, each manager shared, taken under the mutex.
  std::vector<SlotCopy> SnapshotSessions() const;
  std::wstring PeerNameOf(std::uint64_t session) const;

  Components::PeerNetwork* const network;
  const NotifierFactory notifierFactory;
  // What the product's managers share; kept by every manager made.
  const std::shared_ptr<Components::Files::TransferCommons> commons;
  const Parts parts;
  mutable std::mutex mutex;  // Guards sessions and stopped.
  std::map<std::uint64_t, FileTransferSessionSlot> sessions;
  bool stopped = false;  // Set by Stop; no slot is added after it.
};

}  // namespace Quillbay::Features
