#include "features/share_clipboard/share_clipboard_service.h"

#include <algorithm>
#include <utility>

#include "components/clipboard/clipboard_access.h"
#include "network/base/text_encoding.h"
#include "network/log/log.h"

namespace Quillbay::Features {
namespace {

using Components::ClipboardPacket;
using Components::PeerNetwork;

ShareClipboardOptions WithDefaults(ShareClipboardOptions options) {
  if (!options.clipboard) options.clipboard = Components::DefaultSystemClipboard();
  if (!options.clock) options.clock = [] { return std::chrono::steady_clock::now(); };
  if (!options.network.clipboardSequence) {
    // The session layer stamps each arriving packet with the number of the clipboard that is
    // shared, or every remote write would look older than the clipboard.
    options.network.clipboardSequence = [clipboard = options.clipboard] {
      return clipboard->SequenceNumber();
    };
  }
  if (!options.network.clock) options.network.clock = options.clock;
  return options;
}

// Whether one of `sessions` is still connected; requests of sessions that are gone are
// dropped.
bool AskedByConnectedSession(const std::vector<std::uint64_t>& sessions,
                             const std::vector<PeerNetwork::Device>& devices) {
  return std::any_of(devices.begin(), devices.end(), [&](const PeerNetwork::Device& device) {
    return device.connected &&
           std::find(sessions.begin(), sessions.end(), device.session) != sessions.end();
  });
}

std::uint32_t ContentKindOf(ClipboardPacket::Kind kind) {
  return kind == ClipboardPacket::Kind::kDib || kind == ClipboardPacket::Kind::kPng
             ? ReceivedContentKind::kImage
             : ReceivedContentKind::kText;
}

}  // namespace

ShareClipboardService::ShareClipboardService(ShareClipboardOptions givenOptions)
    : options(WithDefaults(std::move(givenOptions))),
      network(options.storagePath, options.port, options.discoveryEnabled, options.network),
      imageWorker(std::make_unique<Components::ClipboardImageWorker>([this] { WakeUi(); })),
      handOver(std::make_unique<Components::ClipboardImageWorker>(nullptr)) {}

ShareClipboardService::~ShareClipboardService() { Stop(); }

bool ShareClipboardService::Start(void* newWindow, PeerNetwork::DevicesChanged devicesChanged,
                                  PeerNetwork::StateChanged stateChanged,
                                  PeerNetwork::PairingConfirmation confirmPairing,
                                  PeerNetwork::NewPairing newPairing) {
  if (fileTransfers) return true;
  window = newWindow;
  SetWakeWindow(newWindow);
  // A new transfer row is shown at once, also by a UI thread that sleeps while nothing is due.
  fileTransfers = std::make_unique<FileTransferService>(
      &network, [this](std::uint64_t session) { return MakeFilesNotifier(session); },
      FileTransferService::Parts{}, [this] { WakeUi(); });
  fileTransfers->SetSlownessForTesting(options.slowCutRereadForTesting,
                                       options.slowFileStartForTesting);
  PeerNetwork::Listener listener;
  listener.devicesChanged = std::move(devicesChanged);
  listener.stateChanged = [this, stateChanged = std::move(stateChanged)](
                              Components::ConnectionState state, const std::wstring& text) {
    OnStateChanged(state, text, stateChanged);
  };
  listener.clipboardReceived = [this](ClipboardPacket::Payload&& payload) {
    OnRemoteClipboard(std::move(payload));
  };
  listener.file = fileTransfers->Callbacks();
  if (options.fileControlReceived) {
    listener.file.controlPacket =
        [observe = options.fileControlReceived, deliver = std::move(listener.file.controlPacket)](
            std::uint64_t session, const Components::Files::FileTransferPacket& packet,
            std::uint32_t clipboardSequence) {
          observe(session, packet);
          deliver(session, packet, clipboardSequence);
        };
  }
  listener.pairingConfirmation = std::move(confirmPairing);
  listener.syncRequested = [this](std::uint64_t session) {
    inbox.RequestSync(session);
    WakeUi();
  };
  listener.newPairing = std::move(newPairing);
  const bool started = network.Start(std::move(listener));
  if (!started) {
    // Nothing may stay behind: with the file-transfer service left in place, the next Start
    // would report success with no network running.
    fileTransfers->Stop();
    fileTransfers.reset();
    window = nullptr;
    SetWakeWindow(nullptr);
  }
  return started;
}

void ShareClipboardService::Stop() {
  SetWakeWindow(nullptr);
  if (fileTransfers) fileTransfers->Stop();
  network.Stop();
  fileTransfers.reset();
  clipboardManager.reset();
  window = nullptr;
  inbox.EndPeriod();
}

void ShareClipboardService::OnStateChanged(Components::ConnectionState state,
                                           const std::wstring& text,
                                           const PeerNetwork::StateChanged& stateChanged) {
  inbox.ReportState(state, options.clipboard->SequenceNumber());
  // The UI thread starts or ends the clipboard manager for the new period.
  WakeUi();
  if (stateChanged) stateChanged(state, text);
}

void ShareClipboardService::OnRemoteClipboard(ClipboardPacket::Payload&& payload) {
  const std::uint32_t sequence = options.clipboard->SequenceNumber();
  // A copy made once the host has been told of the item is newer than the item; the time the
  // host takes is not charged to the item's write deadline.
  if (options.itemReceived) options.itemReceived(payload);
  inbox.Receive(std::move(payload), sequence, NowNs(), WideToUtf8Replacing(network.LastPeerName()));
  WakeUi();
}

void ShareClipboardService::WakeUi() {
  // Under the lock, so that once Stop has cleared the window no call is still on its way.
  std::lock_guard lock(wakeMutex);
  if (!options.wakeUi || wakeWindow == nullptr || wakePending.exchange(true)) return;
  options.wakeUi(wakeWindow);
}

void ShareClipboardService::SetWakeWindow(void* target) {
  std::lock_guard lock(wakeMutex);
  wakeWindow = target;
}

std::function<void()> ShareClipboardService::MakeFilesNotifier(std::uint64_t session) {
  const std::optional<std::uint64_t> generation = inbox.ConnectedGeneration();
  if (!generation) return {};
  // The balloon names the last peer: the one whose files are now on the clipboard, not the
  // sender of an earlier text from another peer.
  return [this, generation = *generation, session] {
    inbox.RunIfCurrent(generation, [&] { network.RecordFilesSender(session); });
    inbox.Notify(ReceivedContentKind::kFiles, generation);
    WakeUi();
  };
}

void ShareClipboardService::UpdateClipboardSession() {
  const ClipboardInbox::Period period = inbox.Current();
  if (!period.connected || managerGeneration != period.generation) clipboardManager.reset();
  if (!period.connected || clipboardManager || window == nullptr) return;
  if (StartClipboardManager(period)) return;
  Network::Log("Clipboard", "monitor start failed; disconnecting", Network::kLogError);
  // Only the sessions go: no "DISC" (which would pause the peers) and the auto-connect list
  // stays, so that a passing local failure is tried again once the peers reconnect.
  network.CloseAllSessions("clipboard monitor unavailable");
}

bool ShareClipboardService::StartClipboardManager(const ClipboardInbox::Period& period) {
  auto manager = std::make_unique<Components::ClipboardManager>(
      Components::CreateClipboardAccess(options.clipboard), Components::ClipboardManager::LogSink{},
      [worker = imageWorker.get()](std::function<void()> job) { worker->Post(std::move(job)); });
  const std::uint64_t generation = period.generation;
  const bool started = manager->Start(
      window, period.connectSequence,
      [this, generation](ClipboardPacket::Payload payload) {
        // The session layer checks and writes out the item on the calling thread: for an
        // image, tens of megabytes. The hand-over thread keeps the order of the copies.
        handOver->Post([this, generation, payload = std::move(payload)] {
          // Not under the inbox's lock, which the UI thread takes on every tick: the check
          // and write-out of a large image take a while. The session layer refuses an item
          // itself once no peer is connected.
          if (inbox.IsCurrent(generation)) network.SendClipboard(payload);
        });
      },
      [this, generation] { return inbox.IsCurrent(generation); },
      [this, generation](ClipboardPacket::Kind kind) {
        inbox.Notify(ContentKindOf(kind), generation);
      },
      [this, generation](ClipboardPacket::Payload&& image) {
        handOver->Post([this, generation, image = std::move(image)]() mutable {
          if (inbox.IsCurrent(generation)) network.RelayDecodedImage(std::move(image));
        });
      });
  if (!started) return false;
  managerGeneration = generation;
  clipboardManager = std::move(manager);
  return true;
}

void ShareClipboardService::OnClipboardUpdate() {
  UpdateClipboardSession();
  if (fileTransfers) fileTransfers->HandleClipboardUpdate();
  if (clipboardManager) clipboardManager->OnClipboardUpdate();
}

bool ShareClipboardService::HasTimerWork() const {
  const ClipboardInbox::Period period = inbox.Current();
  const bool managerCurrent = clipboardManager && managerGeneration == period.generation;
  // A period that began or ended waits for the clipboard manager to start or go.
  if (period.connected ? window != nullptr && !managerCurrent : clipboardManager != nullptr) {
    return true;
  }
  return inbox.HasWork(managerGeneration) || (clipboardManager && clipboardManager->HasWork());
}

void ShareClipboardService::OnTimer() {
  // Cleared first: work that comes while this runs wakes the UI thread again.
  wakePending = false;
  UpdateClipboardSession();
  if (!clipboardManager) return;
  std::optional<ClipboardInbox::TickItems> items = inbox.TakeForTick(managerGeneration);
  if (!items) return;
  if (items->received) {
    ReceivedClipboard& item = *items->received;
    clipboardManager->WriteRemotePayload(std::move(item.payload), item.clipboardSequence,
                                         item.receivedAt, std::move(item.plainCompanion));
  }
  // However many sessions asked, the clipboard is read once.
  if (!items->syncRequests.empty() &&
      AskedByConnectedSession(items->syncRequests, network.Devices())) {
    clipboardManager->RequestExplicitSync(NowNs());
    if (fileTransfers) fileTransfers->PublishCurrentClipboard();
  }
  clipboardManager->ProcessPendingWrite(NowNs());
}

std::vector<std::uint32_t> ShareClipboardService::TakeReceivedNotifications() {
  return inbox.TakeNotifications();
}

bool ShareClipboardService::ConnectDevice(const Device& device) {
  return network.ConnectDevice(device);
}

std::wstring ShareClipboardService::LastPeerName() const { return network.LastPeerName(); }

std::vector<ShareClipboardService::Device> ShareClipboardService::Devices() const {
  return network.Devices();
}

void ShareClipboardService::Disconnect(const std::wstring& name) { network.Disconnect(name); }

std::int64_t ShareClipboardService::NowNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(options.clock().time_since_epoch())
      .count();
}

}  // namespace Quillbay::Features
