#pragma once
// Joins the moving parts of clipboard sharing: the peer network, the clipboard manager that
// reads and writes the local clipboard, and the file-transfer service. It owns all three and
// wires their callbacks together; keeps the clipboard manager only while a peer is connected;
// parks each received item until the UI timer writes it (pairing a plain text with the rich
// text or HTML that follows it); passes a peer's image on to the other peers once it has
// decoded here; and queues the events the tray shows a balloon for. Its image worker decodes
// and encodes clipboard images, so that the UI thread only opens, copies or sets, and closes.
//
// Owner thread: the UI thread (the tray's, or a console's stand-in), which makes every call
// and owns `window`. The session worker calls the network callbacks (state, received item,
// sync request); file-transfer threads call the notifiers; the hand-over thread gives local
// copies and decoded images to the network, in order, once their period is checked (not under
// the inbox's mutex, so that a large image never holds up the UI thread). No callback of the
// owner runs under the inbox's mutex.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_image_worker.h"
#include "components/clipboard/clipboard_manager.h"
#include "components/clipboard/system_clipboard.h"
#include "components/sessions/peer_network.h"
#include "features/file_transfer/file_transfer_service.h"
#include "features/share_clipboard/clipboard_inbox.h"

namespace Quillbay::Features {

// What the platform or a host decides for the service; the defaults are the tray's.
struct ShareClipboardOptions {
  // The clipboard that is shared, and whose sequence number the service and the session
  // layer read. Empty: DefaultSystemClipboard().
  std::shared_ptr<Components::SystemClipboard> clipboard;
  // The steady clock of arrivals and timer ticks. Empty: std::chrono::steady_clock::now.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // The peer network's settings path (empty: the default place), port (0: any) and discovery.
  std::wstring storagePath;
  std::uint16_t port = 0;
  bool discoveryEnabled = true;
  // Its clipboard sequence source and clock, when empty, are the two above.
  Components::PeerNetworkOptions network;
  // Told, on the session worker, of each item the session layer accepted, before the service
  // parks it; for hosts that report arrivals. May be empty.
  Components::PeerNetwork::ClipboardReceived itemReceived;
  // Told, on the session worker, of each file-transfer control packet of a session before the
  // file-transfer service takes it; for hosts that report peers' offers. May be empty.
  std::function<void(std::uint64_t session, const Components::Files::FileTransferPacket& packet)>
      fileControlReceived;
  // Called on any thread, with the window given to Start, when work waits for the UI thread
  // (an item or a sync request arrived, an image was converted, a session came up or ended,
  // a peer's files are ready to paste, a transfer row was added): it has that thread call
  // OnTimer soon
  // (the tray posts a message to the window). At most one call is outstanding until OnTimer
  // runs. Empty: the work waits for the next tick.
  std::function<void(void* window)> wakeUi;
  // For tests of a slow disk: each file that a Cut reads again takes this much longer; and of
  // a loaded computer: each session's file-transfer manager starts this much later.
  std::chrono::milliseconds slowCutRereadForTesting{0};
  std::chrono::milliseconds slowFileStartForTesting{0};
};

class ShareClipboardService {
 public:
  using Device = Components::PeerNetwork::Device;

  // Builds the peer network; starts nothing.
  explicit ShareClipboardService(ShareClipboardOptions options = {});
  ~ShareClipboardService();
  ShareClipboardService(const ShareClipboardService&) = delete;
  ShareClipboardService& operator=(const ShareClipboardService&) = delete;

  // Keeps `window` (where the clipboard listener goes), makes the file-transfer service and
  // starts the peer network with the tray's callbacks. True when running afterwards (also when
  // it already was: the callbacks are then dropped); a failure leaves nothing behind, so a
  // later Start tries again.
  bool Start(void* window, Components::PeerNetwork::DevicesChanged devicesChanged,
             Components::PeerNetwork::StateChanged stateChanged,
             Components::PeerNetwork::PairingConfirmation confirmPairing,
             Components::PeerNetwork::NewPairing newPairing);
  // Stops file transfer and the peer network (every session closed), then drops the
  // file-transfer service, the clipboard manager and the window. Idempotent.
  void Stop();

  // Makes the clipboard manager when a peer is connected and none exists for this period, and
  // drops it when none is or its period is over.
  void UpdateClipboardSession();
  void OnClipboardUpdate();  // WM_CLIPBOARDUPDATE.
  // The 50 ms tick, and the call a wake asks for: writes the received item, answers sync
  // requests, drives pending writes and sends a copied image once it is converted.
  void OnTimer();
  // On the UI thread: whether the next OnTimer or TakeReceivedNotifications has anything to do
  // (a pending write or read, an item, a notification, a period to start or end). When not,
  // only what `wakeUi` or a clipboard update announces makes work.
  bool HasTimerWork() const;
  // The ReceivedContentKind values queued since the last call, oldest first.
  std::vector<std::uint32_t> TakeReceivedNotifications();

  bool ConnectDevice(const Device& device);
  std::wstring LastPeerName() const;
  std::vector<Device> Devices() const;
  void Disconnect(const std::wstring& name);

  // For the tray's holder, which reaches these directly, and for hosts that show the port and
  // id. FileTransfers is null while not started.
  Components::PeerNetwork& Network() { return network; }
  FileTransferService* FileTransfers() { return fileTransfers.get(); }
  std::uint16_t TcpPort() const { return network.TcpPort(); }
  std::string LocalDeviceId() const { return network.LocalDeviceId(); }

 private:
  // The session worker's callbacks.
  void OnStateChanged(Components::ConnectionState state, const std::wstring& text,
                      const Components::PeerNetwork::StateChanged& stateChanged);
  void OnRemoteClipboard(Components::ClipboardPacket::Payload&& payload);
  // The notifier of `session`'s file offers put on the clipboard.
  std::function<void()> MakeFilesNotifier(std::uint64_t session);
  bool StartClipboardManager(const ClipboardInbox::Period& period);
  void WakeUi();  // Any thread.
  void SetWakeWindow(void* target);
  std::int64_t NowNs() const;

  const ShareClipboardOptions options;                             // clipboard and clock set.
  std::unique_ptr<Components::ClipboardManager> clipboardManager;  // Only while connected.
  void* window = nullptr;  // Set by Start, cleared by Stop; no manager is made without it.
  std::uint64_t managerGeneration = 0;  // The inbox generation the manager was made for.
  Components::PeerNetwork network;
  std::unique_ptr<FileTransferService> fileTransfers;  // Present exactly while started.
  ClipboardInbox inbox;
  std::mutex wakeMutex;                  // Guards wakeWindow; held while wakeUi runs.
  void* wakeWindow = nullptr;            // The window while started, for wakeUi.
  std::atomic<bool> wakePending{false};  // A wake was asked for and OnTimer has not run since.
  // Last, so that they are joined before anything their jobs reach is gone. The second runs
  // the hand-over of local copies and decoded images to the network, in order.
  std::unique_ptr<Components::ClipboardImageWorker> imageWorker;
  std::unique_ptr<Components::ClipboardImageWorker> handOver;
};

}  // namespace Quillbay::Features
