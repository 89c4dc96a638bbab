#pragma once
// The one object through which its owner (the share-clipboard service, or a console) runs the
// peer network: it starts and stops everything below it, hands out the device list, and
// forwards the user's connect and disconnect requests and the local clipboard items to send.
// Behind it stands one shared Impl with a worker thread of its own, on which all session
// state lives; see peer_network_impl.h.
//
// The facade itself is used from one thread (the tray's UI thread). Its callbacks come on the
// worker, except the pairing confirmation (on the one thread that asks the questions) and the
// state reports of a failed Start and of Stop (on the caller's thread).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "components/peers/connection_state.h"
#include "components/peers/peer_device.h"
#include "components/sessions/pairing_withdrawal.h"
#include "components/stores/device_key.h"

namespace Quillbay::Components {

namespace Files {
struct FileTransferPacket;
}

// One "PING" or "PONG" that an active session sent, or received in time with a well-formed
// id, for hosts that show the heartbeat.
struct HeartbeatEvent {
  std::uint64_t session = 0;
  std::uint32_t type = 0;  // "PING" or "PONG".
  bool sent = false;       // Else received.
  std::uint32_t id = 0;
  std::chrono::steady_clock::time_point time;  // When it was sent, or when it arrived.
};

// What the platform or the host decides for a peer network; every empty member takes the
// default named beside it.
struct PeerNetworkOptions {
  // The system clipboard's sequence number, read on the receive thread when a packet
  // arrives. Default: SystemClipboardSequence().
  std::function<std::uint32_t()> clipboardSequence;
  // The steady clock of arrival times, phase deadlines, hold-offs and automatic-connection
  // delays. Default: std::chrono::steady_clock::now.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // For a clock that moves only when its owner moves it (a test's): called once, before the
  // worker starts, with a function that the owner calls after every move (from any thread).
  // The worker then sleeps on no timer of its own: only such a call, a task or an item wakes
  // it. Default: none; the worker sleeps until its next deadline on the clock.
  std::function<void(std::function<void()> clockMoved)> watchClock;
  // This computer's device id. Default: LoadOrCreateLocalDeviceId().
  std::function<std::string()> localDeviceId;
  // The name peers show for this computer. Empty: the computer name ("Windows PC" when none).
  std::wstring deviceName;
  // Seed of the automatic-connection delays. None: drawn once from std::random_device.
  std::optional<std::uint32_t> randomSeed;
  // Called for every heartbeat event, on the worker for one received and on the session's
  // sending thread for one sent; must return quickly. Default: none.
  std::function<void(const HeartbeatEvent& event)> heartbeatTrace;
  // Peers listed as discovery would list them, from the start, for links where discovery
  // cannot serve (the owner then turns discovery off). Each needs an id, a name, an address
  // and a port; it is listed as available. Default: none.
  std::vector<PeerDevice> listedPeers;
};

class PeerNetwork {
 public:
  using Device = PeerDevice;
  struct Session;
  class Impl;

  // How the session layer tells the file-transfer service about sessions and its packets.
  // An empty member is not called.
  struct FileCallbacks {
    // A session became active: its id, whether this side opened it, the peer's host text, the
    // peer's identity key (never all zero), and a function that marks the session's
    // connection alive while it is open.
    std::function<void(std::uint64_t session, bool initiator, const std::string& peerHost,
                       const DeviceKey& peerKey, std::function<void()> touchActivity)>
        sessionReady;
    // A session that was active is gone.
    std::function<void(std::uint64_t session)> sessionGone;
    // A file-transfer control packet arrived, with the clipboard sequence at its arrival.
    std::function<void(std::uint64_t session, const Files::FileTransferPacket& packet,
                       std::uint32_t clipboardSequence)>
        controlPacket;
  };

  using DevicesChanged = std::function<void()>;
  using StateChanged = std::function<void(ConnectionState state, const std::wstring& text)>;
  using ClipboardReceived = std::function<void(const ClipboardPacket::Payload& payload)>;
  // Blocks until the user answers; true allows the pairing. Called one at a time in the
  // process, on a thread of the peer network's own. When the session that asked closes, the
  // question is withdrawn: the confirmation must then end soon (its answer no longer counts).
  using PairingConfirmation =
      std::function<bool(const std::wstring& peerName, const std::wstring& verificationCode,
                         bool identityChanged, const PairingWithdrawal& withdrawal)>;
  using SyncRequested = std::function<void(std::uint64_t session)>;
  using NewPairing = std::function<void()>;

  // Everything the peer network tells its owner; an empty member is not called. The worker
  // calls them, except the pairing confirmation (on a thread of its own per request) and the
  // state reports of a failed Start and of Stop (on the caller's thread).
  struct Listener {
    DevicesChanged devicesChanged;
    StateChanged stateChanged;
    // Each accepted item, the listener's to keep: a large image is handed over, not copied,
    // on the worker that serves every session's heartbeat.
    std::function<void(ClipboardPacket::Payload&& payload)> clipboardReceived;
    FileCallbacks file;
    PairingConfirmation pairingConfirmation;
    SyncRequested syncRequested;
    NewPairing newPairing;
  };

  // An empty storage path keeps the settings and pairings in their default places; a
  // non-empty one is the settings file, and the pairings file is that path + ".pairings".
  // Port 0 lets the system choose. Starts nothing.
  PeerNetwork(std::wstring storagePath, std::uint16_t port, bool discoveryEnabled,
              PeerNetworkOptions options = {});
  ~PeerNetwork();
  PeerNetwork(const PeerNetwork&) = delete;
  PeerNetwork& operator=(const PeerNetwork&) = delete;

  // True when running afterwards. On a running network the listener is dropped. A failure
  // reports state 5 and then 0, and leaves nothing running.
  bool Start(Listener listener);
  // Closes every session ("application stopping"), stops discovery and the server, reports 0
  // "Stopped" when the state was another; nothing is saved.
  void Stop();

  // The user's choice of a device from Devices(); only its id is used. False when it is not
  // listed as available and unconnected, has no address or port, or the request is refused.
  bool ConnectDevice(const Device& device);
  // Sends "DISC" to every session with that display name (every session when empty), forgets
  // the name for automatic connection and closes them.
  void Disconnect(const std::wstring& name);
  void DisconnectSession(std::uint64_t session);
  // Closes every session for a local failure: no "DISC" is sent and the auto-connect list is
  // left alone, so the peers only see the connections close and reconnect later.
  void CloseAllSessions(const std::string& reason);
  // Queues a local clipboard item for every active session; false when it is invalid, nothing
  // is connected, or the network is not running.
  bool SendClipboard(const ClipboardPacket::Payload& payload);
  // Passes a peer's image (kind DIB or PNG, as received, with its session and sequence) on to
  // the other active sessions, once it has decoded on this computer: an image is relayed only
  // then, never on arrival. Dropped when a newer item was accepted or sent meanwhile. False
  // when it is no peer's image, or the network is not running or refuses the task.
  bool RelayDecodedImage(ClipboardPacket::Payload&& image);
  // Queues a file-transfer control packet for one session; from any thread. False when the
  // type travels on the file channel, the packet does not encode, the worker refuses the task
  // or the network is not running. A session gone by the time the worker sends it drops it.
  bool SendFile(std::uint64_t session, const Files::FileTransferPacket& packet);

  std::vector<Device> Devices() const;
  // The peer that sent the last accepted item, else the first connected device; else empty.
  std::wstring LastPeerName() const;
  // A peer's files reached the clipboard (its offer's paste marker): the peer of `session`
  // becomes the one LastPeerName names, as the sender of an accepted item does. Nothing when
  // that session is not connected. Any thread.
  void RecordFilesSender(std::uint64_t session);

  // For hosts that show them (a console): the port the server listens on and this computer's
  // device id; 0 and empty while not running.
  std::uint16_t TcpPort() const;
  std::string LocalDeviceId() const;

  // The running Impl, for tests that play the network's neighbours; null while not running.
  std::shared_ptr<Impl> ImplForTesting() const { return Current(); }

 private:
  // The running Impl, held for the length of the call: the owner's Stop may come meanwhile.
  std::shared_ptr<Impl> Current() const;

  // Guards impl: the owner starts and stops the network while other threads (the
  // share-clipboard service's hand-over, the file-transfer managers) send through it.
  mutable std::mutex implMutex;
  std::shared_ptr<Impl> impl;
  std::wstring storagePath;
  std::uint16_t port;
  bool discoveryEnabled;
  PeerNetworkOptions options;
};

}  // namespace Quillbay::Components
