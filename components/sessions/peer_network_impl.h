#pragma once
// The peer network behind the PeerNetwork facade: the network manager with every
// connection, discovery, the settings and pairing stores, the session list and one worker
// thread. All session state is touched only on the worker: the network and discovery layers
// report through the listener overrides below, which only post a task to the worker's queue.
// The worker waits at most 25 ms at a time, runs the posted tasks, runs the tick (the connect
// poll, the session deadlines and heartbeat, then automatic connection) and sends the queued
// clipboard items.
//
// Shared through std::shared_ptr; the facade releases it only after Stop has joined the
// worker, so tasks and the worker capture it as a plain pointer. The pairing questions'
// thread holds it weakly. Locks: the state mutex (reported state, published devices, last peer
// name) and the queue mutex (stopping flag, tasks, outgoing clipboard); the clipboard send path
// takes both with std::lock, and no callback runs with either held.
//
// Source files: peer_network_impl.cpp (life cycle, queue, listeners, worker),
// session_protocol.cpp (registration, Hello, dispatch, state handshake, close),
// session_clipboard.cpp (clipboard items and their order), session_pairing.cpp,
// session_liveness.cpp (deadlines and heartbeat), session_file_control.cpp (file-transfer
// control packets both ways), peer_network_devices.cpp (device list, discovery switch,
// connects, automatic connection).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/peers/auto_connect.h"
#include "components/peers/connection_state.h"
#include "components/peers/peer_device.h"
#include "components/sessions/clipboard_sequence.h"
#include "components/sessions/outgoing_clipboard.h"
#include "components/sessions/pairing_questions.h"
#include "components/sessions/peer_network.h"
#include "components/sessions/peer_session.h"
#include "components/stores/connection_settings_store.h"
#include "components/stores/paired_device_store.h"
#include "network/discovery/bonjour_discovery_listener.h"
#include "network/discovery/bonjour_discovery_manager.h"
#include "network/discovery/bonjour_service_config.h"
#include "network/log/log.h"
#include "network/network_manager.h"

namespace Quillbay::Components {

class PeerNetwork::Impl final : public Network::NetworkListener,
                                public Network::BonjourDiscoveryListener,
                                public std::enable_shared_from_this<PeerNetwork::Impl> {
 public:
  using Connection = std::shared_ptr<Network::TcpConnection>;

  // Limits of the session list.
  static constexpr std::size_t kMaxActiveSessions = 4;
  static constexpr std::size_t kMaxSessions = 16;
  // Ordinary posts are refused while this many tasks wait; priority posts never are.
  static constexpr std::size_t kMaxQueuedTasks = 128;
  static constexpr std::chrono::milliseconds kWorkerWait{25};

  struct Callbacks {
    DevicesChanged devicesChanged;
    StateChanged stateChanged;
    ClipboardReceived clipboardReceived;
    FileCallbacks file;
    PairingConfirmation pairingConfirmation;
    SyncRequested syncRequested;
    NewPairing newPairing;
  };

  // Every empty member of `options` is filled with its default here. Starts nothing.
  Impl(std::wstring storagePath, std::uint16_t port, bool discoveryEnabled,
       PeerNetworkOptions options);
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The owner's thread.
  void SetCallbacks(Callbacks newCallbacks);
  // Device id, name, settings, server, then the worker; false (state 5 reported) on failure.
  bool StartNetwork();
  // Stops and joins the worker (from the worker itself: std::system_error), stops the
  // network manager and reports 0 "Stopped". Idempotent.
  void Stop();
  std::vector<PeerDevice> Devices() const;
  std::wstring LastPeerName() const;
  // Posts the connect task for this snapshot entry; false when it has no address or port or
  // the post is refused.
  bool ConnectDevice(const PeerDevice& device);
  // The user's disconnect of every session with that name (all when empty), as a priority
  // task.
  void Disconnect(const std::wstring& name);
  void DisconnectSession(std::uint64_t session);
  // Closes every session with `reason`, without "DISC", as a priority task.
  void CloseAllSessions(const std::string& reason);
  // The outgoing clipboard queue; from any thread.
  bool QueueClipboard(const ClipboardPacket::Payload& payload);
  // Encodes, logs and posts the send of a file-transfer control packet; from any thread.
  bool SendFile(std::uint64_t session, const Files::FileTransferPacket& packet);
  // Set by StartNetwork before the worker starts; constant afterwards.
  std::uint16_t TcpPort() const { return tcpPort; }
  const std::string& LocalDeviceId() const { return localDeviceId; }

  // Any thread.
  bool Post(std::function<void()> task, bool priority);
  // Posts, as a priority task, the close of the connection's session with `reason`.
  void QueueClosed(Network::TcpConnection& connection, const std::string& reason);
  // Calls the state callback when the value differs from the last one reported.
  void ReportState(ConnectionState state, const std::wstring& text);
  bool IsStopping() const;

  // Listener overrides: each only posts a task.
  void OnConnectionReady(std::shared_ptr<Network::TcpConnection> connection) override;
  void OnConnectionClosed(Network::TcpConnection& connection) override;
  void OnConnectionError(Network::TcpConnection& connection, const std::string& message) override;
  void OnPacket(Network::TcpConnection& connection,
                std::unique_ptr<Network::Packet> packet) override;
  void OnNetworkError(const std::string& message) override;
  void OnBonjourDevicesChanged(
      const std::vector<Network::BonjourDiscoveryDevice>& devices) override;

  // The worker's operations, public so that a test can run them in a posted task. Every one
  // may close sessions: a caller finds a session again by its connection or id afterwards.
  void RegisterSession(Connection connection, bool initiator, PeerDevice device);
  void HandlePacket(Connection connection, std::uint32_t type, std::vector<std::uint8_t> payload,
                    SteadyTime arrival, std::uint32_t clipboardSequence);
  void CloseSession(Connection connection, const std::string& reason, Network::LogLevel level);
  void ApplyLocalPairingDecision(std::uint64_t session, bool accepted);
  // Worker only.
  const std::vector<Session>& Sessions() const { return sessions; }
  const NewestClipboardSequence& Newest() const { return newest; }

 private:
  struct PendingConnect {
    PeerDevice target;
    std::future<Connection> result;
    bool pending = false;
  };
  // A file-transfer control packet on its way to the worker, encoded.
  struct FileSend {
    std::uint64_t session = 0;
    std::uint32_t type = 0;
    // A file offer's clipboard sequence: that of the copy it offers, when known.
    std::optional<std::uint32_t> offerSequence;
    std::vector<std::uint8_t> payload;
  };

  SteadyTime Now() const { return options.clock(); }

  // peer_network_impl.cpp
  void RunWorker();
  void Tick(SteadyTime now);
  void FinishWorker();
  void RegisterReadyConnection(const Connection& connection);

  // session_protocol.cpp
  Session* FindSession(const Network::TcpConnection* connection);
  Session* FindSession(std::uint64_t id);
  std::size_t ActiveCount() const;
  PeerDevice DeviceForConnection(const Network::TcpConnection& connection) const;
  void HandleHello(Session& session, const std::vector<std::uint8_t>& payload, SteadyTime arrival);
  void HandleRequestState(Session& session, const std::vector<std::uint8_t>& payload,
                          SteadyTime arrival);
  void HandleState(Session& session, const std::vector<std::uint8_t>& payload, SteadyTime arrival);
  void HandleActivePacket(Session& session, std::uint32_t type,
                          const std::vector<std::uint8_t>& payload, SteadyTime arrival,
                          std::uint32_t clipboardSequence);
  void Activate(Session& session, SteadyTime time);
  // Sends one frame; a failure queues the session's close and gives false.
  bool SendSessionPacket(Session& session, std::uint32_t type,
                         const std::vector<std::uint8_t>& payload);
  void SendState(Session& session);
  void SendStateToOthers(const Network::TcpConnection* except);
  void UserDisconnect(Connection connection);
  void DisconnectByName(const std::wstring& name);

  // session_clipboard.cpp
  void HandleClipboard(Session& session, const std::vector<std::uint8_t>& payload);
  void RelayClipboard(const ClipboardPacket& packet, const Network::TcpConnection* from);
  void SendQueuedClipboard();

  // session_liveness.cpp
  void TickSessions(SteadyTime now);
  void HandleHeartbeat(Session& session, std::uint32_t type,
                       const std::vector<std::uint8_t>& payload, SteadyTime arrival);
  // Sends one PING or PONG; a failure queues the close "heartbeat send failed".
  void SendHeartbeat(Session& session, std::uint32_t type, std::uint32_t id, SteadyTime now);
  void TraceHeartbeat(const Session& session, std::uint32_t type, bool sent, std::uint32_t id,
                      SteadyTime time) const;

  // session_file_control.cpp
  void RunFileSend(const FileSend& send);
  void HandleFileControl(Session& session, std::uint32_t type,
                         const std::vector<std::uint8_t>& payload, std::uint32_t clipboardSequence);

  // session_pairing.cpp
  void HandlePairingAnswer(Session& session, const std::vector<std::uint8_t>& payload);
  void BeginPairing(Session& session);
  void RejectPairing(Session& session, const std::string& reason, bool sendReject);
  void CompletePairing(Session& session);
  // The closed session's question, if it had one, is withdrawn.
  void WithdrawPairingQuestion(const Session& session);

  // peer_network_devices.cpp
  void TakeDiscoveredDevices(std::vector<PeerDevice> devices);
  void PublishDevices();
  void UpdateDiscovery();
  void RunConnectTask(const PeerDevice& device);
  void BeginConnect(const PeerDevice& device);
  bool HasSessionFor(const PeerDevice& device) const;
  void PollConnect(SteadyTime now);
  // The finished connect task's connection (none when it failed, its exception logged); the
  // connect slot is free again.
  Connection TakeConnectResult();
  void RunAutoConnect(SteadyTime now);
  void SaveSettings();

  const PeerNetworkOptions options;  // Every member set.
  Network::NetworkManager networkManager;
  Network::BonjourDiscoveryManager discovery;
  Network::BonjourServiceConfig discoveryConfig;
  ConnectionSettingsStore settingsStore;
  PairedDeviceStore pairingStore;
  AutoConnect autoConnect;  // Worker only, after StartNetwork.
  const std::uint16_t configuredPort;
  const bool discoveryEnabled;
  NewestClipboardSequence newest;  // Worker only, but for its published copy.
  std::atomic<bool> discoveryOn{false};
  std::uint64_t lastSessionId = 0;
  std::vector<Session> sessions;       // Worker only; in registration order.
  PendingConnect connect;              // Worker only.
  std::vector<PeerDevice> discovered;  // Worker only; as discovery last reported them.

  mutable std::mutex stateMutex;  // Guards published, reportedState and lastPeerName.
  std::vector<PeerDevice> published;
  ConnectionState reportedState = ConnectionState::kStopped;
  std::wstring lastPeerName;

  // Set by StartNetwork before the worker starts; constant afterwards.
  std::string localDeviceId;
  std::string localDeviceName;  // UTF-8.
  std::uint16_t tcpPort = 0;
  Callbacks callbacks;  // Set before StartNetwork; constant afterwards.
  // Made with the callbacks; asked from the worker, stopped after it.
  std::unique_ptr<PairingQuestions> pairingQuestions;

  mutable std::mutex queueMutex;  // Guards stopping, tasks and outgoing.
  std::condition_variable wake;
  bool stopping = false;  // Never cleared.
  std::deque<std::function<void()>> tasks;
  OutgoingClipboard outgoing;

  std::thread worker;
};

}  // namespace Quillbay::Components
