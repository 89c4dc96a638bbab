#pragma once
// The peer network behind the PeerNetwork facade: the network manager with every
// connection, discovery, the settings and pairing stores, the session list and one worker
// thread. All session state is touched only on the worker: the network and discovery layers
// report through the listener overrides below, which only post a task to the worker's queue.
// Debug builds hold every worker-only member to it (network/base/owner_thread.h): called on
// another thread while the worker runs, it stops the program.
// The worker sleeps until its next deadline (a phase or activity limit, a PING or PONG due, a
// closed session's last word overdue, an automatic connect or the end of a hold-off), or until
// a task, a queued item, the end of an outgoing connect or a last word written wakes it; then
// it runs the posted tasks, runs the tick (the connect poll, the session deadlines and
// heartbeat, then automatic connection) and sends the queued clipboard items. Idle, it does
// not wake at all.
//
// The worker never writes to a connection itself: each session has an outbox with a thread of
// its own (session_outbox.h), and the worker only decides what goes into it, so one slow peer
// never holds up the heartbeat or the items of another.
//
// Shared through std::shared_ptr; the facade releases it only after Stop has joined the
// worker, so tasks, outbox threads and the worker capture it as a plain pointer (every outbox
// is stopped before the worker ends). The pairing questions' thread holds it weakly. Locks: the
// state mutex (reported state, published devices, last peer name) and the queue mutex (stopping
// flag, tasks, outgoing clipboard); the clipboard send path takes both with std::lock, and no
// callback runs with either held.
//
// Source files: peer_network_impl.cpp (life cycle, queue, listeners, worker),
// session_protocol.cpp (registration, Hello, dispatch, state handshake, close),
// session_sending.cpp (the outboxes, the send rule, a closing session's last word),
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
#include "components/sessions/inbound_packets.h"
#include "components/sessions/item_checker.h"
#include "components/sessions/outbox_budget.h"
#include "components/sessions/pairing_questions.h"
#include "components/sessions/peer_network.h"
#include "components/sessions/peer_session.h"
#include "components/sessions/session_outbox.h"
#include "components/sessions/session_packets.h"
#include "components/stores/connection_settings_store.h"
#include "components/stores/paired_device_store.h"
#include "network/base/owner_thread.h"
#include "network/base/report_throttle.h"
#include "network/discovery/bonjour_discovery_listener.h"
#include "network/discovery/bonjour_discovery_manager.h"
#include "network/discovery/bonjour_service_config.h"
#include "network/log/log.h"
#include "network/log/log_fold.h"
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
  // Ordinary posts are refused while this many tasks wait; priority posts never are. The
  // tasks that take peers' packets are not counted (one per run of packets of a connection,
  // bounded per connection, see inbound_packets.h): no peer can fill this queue.
  static constexpr std::size_t kMaxQueuedTasks = 128;
  // What the outboxes of all sessions may hold at once: a few of the largest items (128 MiB),
  // which slow peers may each still be receiving while the newest waits.
  static constexpr std::size_t kMaxOutboxBytes = std::size_t{512} << 20;
  // How long a closed session's last word ("DISC", or a refused pairing's "PAIR") may wait
  // behind the frame in flight before its connection is closed all the same.
  static constexpr std::chrono::seconds kLastWordLimit{5};
  // At most one line a second tells of the tasks refused for a full queue, with their count.
  static constexpr std::chrono::seconds kDropReportInterval{1};
  // Larger images that peers send are checked on the item checker's thread (item_checker.h);
  // smaller items on the receive thread.
  static constexpr std::size_t kCheckAsideBytes = std::size_t{1} << 20;
  // The devices remembered as having had an active session, for telling a peer that comes
  // back from one met for the first time: more than a user pairs.
  static constexpr std::size_t kMaxRememberedPeers = 128;

  using Callbacks = PeerNetwork::Listener;

  // What the worker is doing, for tests that check when it will next wake.
  struct WorkerSleep {
    bool asleep = false;
    std::optional<SteadyTime> until;  // The deadline it sleeps until; none: only a wake.
    std::uint64_t passes = 0;         // Passes of its loop so far.
  };

  // Every empty member of `options` is filled with its default here. Starts nothing.
  Impl(std::wstring storagePath, std::uint16_t port, bool discoveryEnabled,
       PeerNetworkOptions options);
  ~Impl() override;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The owner's thread, which starts and stops the network: the worker runs only between.
  void SetCallbacks(Callbacks newCallbacks);
  // Device id, name, settings, server, then the worker; false (state 5 reported) on failure.
  bool StartNetwork();
  // Stops and joins the worker (from the worker itself: std::system_error), stops the
  // network manager and reports 0 "Stopped". Idempotent.
  void Stop();

  // Set by StartNetwork before the worker starts; constant afterwards, so any thread.
  std::uint16_t TcpPort() const { return tcpPort; }
  const std::string& LocalDeviceId() const { return localDeviceId; }

  // Any thread: each takes the lock of what it reads, or only posts a task to the worker.
  std::vector<PeerDevice> Devices() const;
  std::wstring LastPeerName() const;
  void RecordFilesSender(std::uint64_t session);
  // Posts the connect task for this snapshot entry; false when it has no address or port or
  // the post is refused.
  bool ConnectDevice(const PeerDevice& device);
  // The user's disconnect of every session with that name (all when empty), as a priority
  // task.
  void Disconnect(const std::wstring& name);
  void DisconnectSession(std::uint64_t session);
  // Closes every session with `reason`, without "DISC", as a priority task.
  void CloseAllSessions(const std::string& reason);
  // The outgoing clipboard queue.
  bool QueueClipboard(const ClipboardPacket::Payload& payload);
  // Posts the relay of a peer's image that decoded here.
  bool RelayDecodedImage(ClipboardPacket::Payload&& image);
  // Encodes, logs and posts the send of a file-transfer control packet.
  bool SendFile(std::uint64_t session, const Files::FileTransferPacket& packet);
  bool Post(std::function<void()> task, bool priority);
  // An ordinary post that, refused for a full queue, logs (throttled) that `what` was dropped;
  // `what` is asked only then.
  bool PostOrLogDrop(std::function<void()> task, const std::function<std::string()>& what);
  // Posts, as a priority task, the close of the connection's session with `reason`.
  void QueueClosed(Network::TcpConnection& connection, const std::string& reason);
  // Makes the worker run a pass (tasks, tick, items) soon, though nothing was posted: what the
  // tick looks at changed on another thread.
  void WakeWorker();
  WorkerSleep WorkerSleepForTesting() const;
  // Calls the state callback when the value differs from the last one reported.
  void ReportState(ConnectionState state, const std::wstring& text);
  bool IsStopping() const;
  // The tasks waiting that count against kMaxQueuedTasks.
  std::size_t WaitingTasks() const;

  // Listener overrides, on the network's and discovery's threads: each only posts a task.
  void OnConnectionReady(std::shared_ptr<Network::TcpConnection> connection) override;
  void OnConnectionClosed(Network::TcpConnection& connection) override;
  void OnConnectionError(Network::TcpConnection& connection, const std::string& message) override;
  void OnPacket(Network::TcpConnection& connection,
                std::unique_ptr<Network::Packet> packet) override;
  void OnNetworkError(const std::string& message) override;
  void OnBonjourDevicesChanged(
      const std::vector<Network::BonjourDiscoveryDevice>& devices) override;

  // Worker thread only (checked at entry): the worker's operations, public so that a test can
  // run them in a posted task. Every one may close sessions: a caller finds a session again by
  // its connection or id afterwards.
  void RegisterSession(Connection connection, bool initiator, PeerDevice device);
  void HandlePacket(Connection connection, std::uint32_t type, std::vector<std::uint8_t> payload,
                    SteadyTime arrival, std::uint32_t clipboardSequence);
  // With `lastWord`, the session's frame in flight and then that frame are written before the
  // connection closes (at most kLastWordLimit later); nothing else that waits is sent.
  void CloseSession(Connection connection, const std::string& reason, Network::LogLevel level,
                    std::optional<OutboxFrame> lastWord = std::nullopt);
  void ApplyLocalPairingDecision(std::uint64_t session, bool accepted);
  const std::vector<Session>& Sessions() const {
    workerOwner.Check(__func__);
    return sessions;
  }
  // Not checked: its Published() is read from any thread.
  const NewestClipboardSequence& Newest() const { return newest; }

 private:
  struct PendingConnect {
    PeerDevice target;
    std::future<Connection> result;  // Ready before the thread wakes the worker.
    std::future<void> thread;        // The connect's own thread, to wait for after the result.
    bool pending = false;
  };
  // A local item waiting for the worker: its "CLIP" payload, checked and written on the
  // caller's thread, which the worker only stamps with its sequence.
  struct OutgoingItem {
    ClipboardPacket::Kind kind = ClipboardPacket::Kind::kText;
    std::vector<std::uint8_t> payload;
  };
  // A session gone whose last word is still being written.
  struct LastWord {
    Connection connection;
    std::unique_ptr<SessionOutbox> outbox;
    SteadyTime since;
  };
  // The newest item, as this side sent or accepted it, for a peer that comes back without it.
  struct HeldItem {
    std::uint32_t sequence = 0;
    ClipboardPacket::Kind kind = ClipboardPacket::Kind::kNone;
    SharedPayload payload;  // The "CLIP" payload; null when none is held.
  };
  // A file-transfer control packet on its way to the worker, encoded.
  struct FileSend {
    std::uint64_t session = 0;
    std::uint32_t type = 0;
    // A file offer's clipboard sequence: that of the copy it offers, when known.
    std::optional<std::uint32_t> offerSequence;
    std::vector<std::uint8_t> payload;
  };

  // Any thread: they read only what is constant once the worker runs, or take the queue lock.
  SteadyTime Now() const { return options.clock(); }
  // A task that takes a run of a peer's packets: refused only when stopping, and not counted
  // against kMaxQueuedTasks.
  bool PostUncounted(std::function<void()> task);
  // Also on an outbox's thread, once a PING or PONG is written.
  void TraceHeartbeat(std::uint64_t session, std::uint32_t type, bool sent, std::uint32_t id,
                      SteadyTime time) const;

  // Worker thread only, each checked at its entry: they read and change the session state.

  // peer_network_impl.cpp
  // Claims the worker's ownership first and lets it go last.
  void RunWorker();
  void Tick(SteadyTime now);
  // The earliest time at which the tick has something to do; none when only a wake can give
  // it work.
  std::optional<SteadyTime> NextDeadline(SteadyTime now) const;
  // Under the queue mutex: until `due`, a post, an item or a wake.
  void Sleep(std::unique_lock<std::mutex>& lock, std::optional<SteadyTime> due);
  void FinishWorker();
  void RegisterReadyConnection(const Connection& connection);

  // session_protocol.cpp
  Session* FindSession(const Network::TcpConnection* connection);
  Session* FindSession(std::uint64_t id);
  std::size_t ActiveCount() const;
  PeerDevice DeviceForConnection(const Network::TcpConnection& connection) const;
  void TakeInboundRun(const Connection& connection,
                      const std::shared_ptr<InboundPackets::Run>& run);
  void HandleHello(Session& session, const std::vector<std::uint8_t>& payload, SteadyTime arrival);
  void HandleRequestState(Session& session, const std::vector<std::uint8_t>& payload,
                          SteadyTime arrival);
  void HandleState(Session& session, const std::vector<std::uint8_t>& payload, SteadyTime arrival);
  void HandleActivePacket(Session& session, std::uint32_t type, std::vector<std::uint8_t> payload,
                          SteadyTime arrival, std::uint32_t clipboardSequence);
  void Activate(Session& session, SteadyTime time);
  // Whether the peer's state `state` is older than this side's newest.
  bool IsBehind(const SessionState& state) const;
  void SendState(Session& session);
  void SendStateToOthers(const Network::TcpConnection* except);
  void UserDisconnect(Connection connection);
  void DisconnectByName(const std::wstring& name);

  // session_sending.cpp
  std::unique_ptr<SessionOutbox> MakeOutbox(const Connection& connection, std::uint64_t id);
  // The frame of `type` around a copy of `payload`, its bytes taken from the budget; none
  // when they do not fit.
  std::optional<OutboxFrame> MakeFrame(std::uint32_t type,
                                       const std::vector<std::uint8_t>& payload);
  // Queues one frame for the session; a full outbox, or bytes over the budget, queue its
  // close ("send queue full") and give false, as does an outbox that no longer takes frames.
  bool SendSessionPacket(Session& session, std::uint32_t type,
                         const std::vector<std::uint8_t>& payload);
  bool QueueFrame(Session& session, OutboxFrame frame);
  // Queues a clipboard frame for every active session but `except`'s.
  void QueueToActive(const OutboxFrame& frame, const Network::TcpConnection* except);
  // The bytes as a payload for every outbox. When they do not fit, the sessions still writing
  // older items are closed first, which frees what they hold; null (logged) when even that
  // does not make room.
  SharedPayload TakeRoomFor(std::vector<std::uint8_t>&& bytes);
  // Closes the connections whose last word is written or overdue; all of them when stopping.
  void FinishLastWords(SteadyTime now, bool stopping);

  // session_clipboard.cpp
  // A peer's item: `payload` as it came, and `decoded` when the receive thread decoded it
  // (else it is decoded here).
  void HandleClipboard(Session& session, std::vector<std::uint8_t> payload,
                       std::optional<ClipboardPacket> decoded = std::nullopt);
  // Queues a "CLIP" payload to every active session but `from`'s; nothing when there is none.
  void RelayClipboard(SharedPayload payload, ClipboardPacket::Kind kind,
                      const Network::TcpConnection* from);
  // The newest item's payload, held from now on for peers that come back without it (the item
  // held before is let go first); null (logged) when the send queues have no room for it.
  SharedPayload HoldNewestItem(std::vector<std::uint8_t>&& payload, ClipboardPacket::Kind kind,
                               std::uint32_t sequence);
  // Queues the held newest item to a returning session found behind, once per session; false
  // when there is none to send, or the session is not a returning one.
  bool OfferNewestItem(Session& session);
  void SendQueuedClipboard();

  // session_liveness.cpp
  void TickSessions(SteadyTime now);
  void HandleHeartbeat(Session& session, std::uint32_t type,
                       const std::vector<std::uint8_t>& payload, SteadyTime arrival);
  // Queues one PING or PONG; its write is traced when it has gone out.
  void SendHeartbeat(Session& session, std::uint32_t type, std::uint32_t id);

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

  // Set by the constructor or by StartNetwork before the worker starts, read-only afterwards:
  // any thread reads them without a lock.
  const PeerNetworkOptions options;  // Every member set.
  const std::uint16_t configuredPort;
  const bool discoveryEnabled;
  Network::BonjourServiceConfig discoveryConfig;
  std::string localDeviceId;
  std::string localDeviceName;  // UTF-8.
  std::uint16_t tcpPort = 0;
  Callbacks callbacks;
  // Made with the callbacks; asked from the worker, stopped after it.
  std::unique_ptr<PairingQuestions> pairingQuestions;

  // Any thread: each locks itself, for the connections' readers, the outboxes' and the item
  // checker's threads that share them with the worker.
  Network::NetworkManager networkManager;
  OutboxBudget outboxBudget{kMaxOutboxBytes};
  InboundPackets inbound;
  ItemChecker itemChecker;  // Started before the worker, stopped after it.

  // Worker thread only once it runs (StartNetwork prepares some of them before): the session
  // state, which no lock guards.
  Network::BonjourDiscoveryManager discovery;
  ConnectionSettingsStore settingsStore;
  PairedDeviceStore pairingStore;
  AutoConnect autoConnect;
  NewestClipboardSequence newest;  // But for its published copy, read from any thread.
  HeldItem heldItem;
  std::deque<std::string> rememberedPeers;  // Device ids, oldest first.
  std::atomic<bool> discoveryOn{false};
  std::uint64_t lastSessionId = 0;
  std::vector<Session> sessions;  // In registration order.
  std::vector<LastWord> lastWords;
  PendingConnect connect;
  std::vector<PeerDevice> discovered;   // As discovery last reported them.
  Network::LogFold itemLog{"Session"};  // The lines written for every clipboard item.

  // Any thread, under stateMutex: what the facade reports to the user's threads.
  mutable std::mutex stateMutex;
  std::vector<PeerDevice> published;
  ConnectionState reportedState = ConnectionState::kStopped;
  std::wstring lastPeerName;

  // Any thread, under queueMutex: what other threads hand the worker, and its sleep.
  mutable std::mutex queueMutex;
  std::condition_variable wake;
  bool stopping = false;  // Never cleared.
  bool wakeRequested = false;
  WorkerSleep sleep;
  std::deque<std::function<void()>> tasks;
  std::size_t uncountedTasks = 0;  // Queued tasks that take peers' packets; not in the limit.
  std::deque<OutgoingItem> outgoing;
  Network::ReportThrottle drops{kDropReportInterval};

  // The owner's thread starts and joins the worker; the worker claims workerOwner as it starts
  // and lets it go as it ends, so the worker-only members stop a debug build off its thread.
  std::thread worker;
  Network::OwnerThread workerOwner;
};

}  // namespace Quillbay::Components
