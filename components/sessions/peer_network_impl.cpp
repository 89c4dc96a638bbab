/*
 * Runs the peer network on one worker thread fed by a task queue. Connection, discovery and asking
 * threads, and the owner, post tasks; the worker takes them in batches, ticks the timed work,
 * sends queued clipboard items and sleeps until the next deadline or wake. The queue and the
 * stopping flag are under queueMutex, while what other threads read of the devices and the state
 * is under stateMutex. The object must be held by a shared_ptr, and SetCallbacks comes before
 * StartNetwork, because the worker reads the callbacks without a lock. Stop ends the worker before
 * the parts it uses.
 */
#include "components/sessions/peer_network_impl.h"

#include <random>
#include <system_error>
#include <utility>

#include "components/peers/device_list.h"
#include "components/sessions/session_heartbeat.h"
#include "components/sessions/session_log.h"
#include "components/sessions/session_packet_factory.h"
#include "components/sessions/session_packets.h"
#include "components/sessions/system_clipboard_sequence.h"
#include "components/stores/local_device_id.h"
#include "network/base/text_encoding.h"
#include "network/framing/four_cc.h"

namespace Quillbay::Components {
namespace {

// The discovery settings before StartNetwork fills in the id, name and port.
Network::BonjourServiceConfig InitialDiscoveryConfig() {
  Network::BonjourServiceConfig config;
  config.os = 4;
  // A placeholder: StartNetwork writes the configured port and then the one the server really
  // listens on, before the worker starts discovery.
  config.port = 15040;
  config.resolveWaitSeconds = 5.0;
  config.reserved1Seconds = 1.0;
  config.probeTimeoutSeconds = 1.0;
  config.reserved2Seconds = 7.5;
  return config;
}

// Afterwards clipboardSequence, clock and localDeviceId can be called unchecked and randomSeed can
// be dereferenced. The other members may still be empty, so their users test them.
PeerNetworkOptions WithDefaults(PeerNetworkOptions options) {
  if (!options.clipboardSequence) options.clipboardSequence = SystemClipboardSequence;
  if (!options.clock) options.clock = [] { return std::chrono::steady_clock::now(); };
  if (!options.localDeviceId) {
    options.localDeviceId = [] { return LoadOrCreateLocalDeviceId(); };
  }
  if (!options.randomSeed) options.randomSeed = std::random_device{}();
  return options;
}

}  // namespace

// networkManager and autoConnect read the completed options member, not the argument, so options
// must be declared before them in the class.
PeerNetwork::Impl::Impl(std::wstring storagePath, std::uint16_t port, bool discoveryEnabled,
                        PeerNetworkOptions givenOptions)
    : options(WithDefaults(std::move(givenOptions))),
      configuredPort(port),
      discoveryEnabled(discoveryEnabled),
      discoveryConfig(InitialDiscoveryConfig()),
      // Connections raise their activity on the clock that the deadlines read.
      networkManager(MakeSessionPacketFactory(), options.clock, kSendStallLimit),
      settingsStore(storagePath),
      pairingStore(storagePath),
      autoConnect(*options.randomSeed) {}

PeerNetwork::Impl::~Impl() {
  // The owner stops before it lets go; this only keeps a forgotten Stop from leaving a
  // joinable worker behind.
  if (worker.joinable()) Stop();
}

void PeerNetwork::Impl::SetCallbacks(Callbacks newCallbacks) {
  callbacks = std::move(newCallbacks);
  // The Impl owns the questions and they own this answer function; a strong pointer here would be
  // a cycle that keeps the Impl alive for good.
  std::weak_ptr<Impl> owner = weak_from_this();
  pairingQuestions = std::make_unique<PairingQuestions>(
      callbacks.pairingConfirmation, [owner](std::uint64_t session, bool accepted) {
        const std::shared_ptr<Impl> impl = owner.lock();
        if (!impl) return;
        // The task waits in the Impl's own queue, so it carries a raw pointer: a shared one would
        // make the Impl hold itself while the task is queued. It is posted with priority, so a
        // full queue cannot lose the user's answer.
        Impl* raw = impl.get();
        impl->Post([raw, session, accepted] { raw->ApplyLocalPairingDecision(session, accepted); },
                   true);
      });
}

bool PeerNetwork::Impl::StartNetwork() {
  localDeviceId = options.localDeviceId();
  if (localDeviceId.empty()) {
    ReportState(ConnectionState::kFailed, kIdentityUnavailableText);
    return false;
  }
  const std::wstring name = options.deviceName.empty() ? LocalDeviceName() : options.deviceName;
  discoveryConfig.instanceId = localDeviceId;
  discoveryConfig.name = WideToUtf8(name);
  discoveryConfig.os = 4;
  discoveryConfig.port = configuredPort;
  discoveryConfig.reserved1Seconds = 1.0;
  localDeviceName = discoveryConfig.name;

  ConnectionSettings loaded;
  if (settingsStore.Load(loaded)) {
    autoConnect.LoadSettings(std::move(loaded));
  } else {
    autoConnect.Pause();
    SessionLog("connection settings unavailable; auto-connect disabled");
  }

  // Set before Initialize, since connections may arrive as soon as the server listens; their tasks
  // wait in the queue until the worker starts. shared_from_this is also why this cannot happen in
  // the constructor.
  networkManager.SetListener(shared_from_this());
  discovery.SetListener(shared_from_this());
  if (!networkManager.Initialize({localDeviceId, configuredPort, true})) {
    ReportState(ConnectionState::kFailed, kServerUnavailableText);
    return false;
  }
  // A configured port of 0 lets the system choose, so only now is the port known that discovery
  // has to announce.
  tcpPort = networkManager.TcpPort();
  discoveryConfig.port = tcpPort;
  if (tcpPort == 0) {
    SessionLog("TCP server did not report a listening port", Network::kLogError);
    networkManager.Stop();
    ReportState(ConnectionState::kFailed, kServerUnavailableText);
    return false;
  }
  SessionLog("TCP server ready port=" + std::to_string(tcpPort) +
             (configuredPort != 0 ? " configured=YES" : " dynamic=YES"));
  if (options.watchClock) {
    // Weak: the clock's owner may outlive this network and move the clock later.
    options.watchClock([owner = weak_from_this()] {
      if (const std::shared_ptr<Impl> impl = owner.lock()) impl->WakeWorker();
    });
  }
  itemChecker.Start();
  // Started last: the worker reads the callbacks, the port and the discovery settings without a
  // lock, and starting the thread makes everything written before visible to it.
  worker = std::thread([this] { RunWorker(); });
  return true;
}

// Must not run on the worker, which it joins. It also serves a network that failed to start, where
// there is no worker to join.
void PeerNetwork::Impl::Stop() {
  {
    // Set under the lock, so the worker cannot test the flag and fall asleep between the change
    // and the notification. From here on Post and its variants refuse tasks.
    std::lock_guard lock(queueMutex);
    stopping = true;
  }
  wake.notify_all();
  // First of all, because FinishWorker still closes sessions through the network manager and stops
  // discovery.
  if (worker.joinable()) worker.join();
  itemChecker.Stop();
  // Every session is closed and its question withdrawn: the confirmation in progress ends.
  if (pairingQuestions) pairingQuestions->Stop();
  networkManager.Stop();
  networkManager.SetListener(nullptr);
  discovery.SetListener(nullptr);
  ReportState(ConnectionState::kStopped, kStoppedText);
}

std::vector<PeerDevice> PeerNetwork::Impl::Devices() const {
  std::lock_guard lock(stateMutex);
  return published;
}

std::wstring PeerNetwork::Impl::LastPeerName() const {
  std::lock_guard lock(stateMutex);
  if (!lastPeerName.empty()) return lastPeerName;
  for (const PeerDevice& device : published) {
    if (device.connected) return device.name;
  }
  return {};
}

// The published list names the session's peer: the worker's sessions are not this thread's.
void PeerNetwork::Impl::RecordFilesSender(std::uint64_t session) {
  std::lock_guard lock(stateMutex);
  for (const PeerDevice& device : published) {
    if (device.connected && device.session == session) {
      lastPeerName = device.name;
      return;
    }
  }
}

bool PeerNetwork::Impl::Post(std::function<void()> task, bool priority) {
  {
    std::lock_guard lock(queueMutex);
    // Uncounted tasks take no room: with 10 tasks queued, 4 of them uncounted, 6 count against the
    // limit. Priority tasks do count, but are themselves never refused for a full queue. True
    // means queued, not run: a stop drops what still waits.
    if (stopping || (!priority && tasks.size() - uncountedTasks >= kMaxQueuedTasks)) return false;
    tasks.push_back(std::move(task));
  }
  wake.notify_one();
  return true;
}

bool PeerNetwork::Impl::PostOrLogDrop(std::function<void()> task,
                                      const std::function<std::string()>& what) {
  Network::ReportThrottle::Decision report;
  {
    std::lock_guard lock(queueMutex);
    if (stopping) return false;
    if (tasks.size() - uncountedTasks < kMaxQueuedTasks) {
      tasks.push_back(std::move(task));
    } else {
      // The throttle is shared by all posting threads, so it is used under the lock; the line
      // itself is built and logged after the lock is released.
      report = drops.Note(Now());
      if (!report.report) return false;
    }
  }
  // A drop that the throttle keeps quiet has returned above, so no report here means that the task
  // was queued.
  if (!report.report) {
    wake.notify_one();
    return true;
  }
  SessionLog(
      "task queue full: dropped " + what() + " dropsNotLogged=" + std::to_string(report.unreported),
      Network::kLogWarning);
  return false;
}

// For runs of received packets, which the inbound queue limits by itself. On false the caller must
// forget the run, since no task will take it.
bool PeerNetwork::Impl::PostUncounted(std::function<void()> task) {
  {
    std::lock_guard lock(queueMutex);
    if (stopping) return false;
    tasks.push_back(std::move(task));
    ++uncountedTasks;
  }
  wake.notify_one();
  return true;
}

void PeerNetwork::Impl::QueueClosed(Network::TcpConnection& connection, const std::string& reason) {
  // Keeps the connection alive until the task has run. The post has priority because a lost close
  // would leave the session standing.
  Connection strong = connection.shared_from_this();
  Post([this, strong, reason] { CloseSession(strong, reason, Network::kLogInfo); }, true);
}

void PeerNetwork::Impl::ReportState(ConnectionState state, const std::wstring& text) {
  ConnectionState previous;
  {
    std::lock_guard lock(stateMutex);
    previous = std::exchange(reportedState, state);
  }
  // Called without stateMutex, since the listener may ask for Devices or LastPeerName, which lock
  // it. Only a change of state is reported; the same state with another text is not.
  if (previous != state && callbacks.stateChanged) callbacks.stateChanged(state, text);
}

void PeerNetwork::Impl::WakeWorker() {
  {
    std::lock_guard lock(queueMutex);
    // The flag outlasts the notification: a wake that comes while the worker is busy is found at
    // its next Sleep, and one without a task still passes the wait's condition.
    wakeRequested = true;
  }
  wake.notify_one();
}

PeerNetwork::Impl::WorkerSleep PeerNetwork::Impl::WorkerSleepForTesting() const {
  std::lock_guard lock(queueMutex);
  return sleep;
}

std::size_t PeerNetwork::Impl::WaitingTasks() const {
  std::lock_guard lock(queueMutex);
  return tasks.size() - uncountedTasks;
}

bool PeerNetwork::Impl::IsStopping() const {
  std::lock_guard lock(queueMutex);
  return stopping;
}

void PeerNetwork::Impl::OnConnectionReady(std::shared_ptr<Network::TcpConnection> connection) {
  if (PostOrLogDrop([this, connection] { RegisterReadyConnection(connection); },
                    [&] { return "TLS session endpoint=" + FormatEndpoint(*connection); })) {
    return;
  }
  // Nothing would ever register this connection or time it out: it would stay open, with
  // no session, until the peer gave up.
  networkManager.Disconnect(connection);
}

void PeerNetwork::Impl::OnConnectionClosed(Network::TcpConnection& connection) {
  QueueClosed(connection, "remote closed");
}

void PeerNetwork::Impl::OnConnectionError(Network::TcpConnection& connection,
                                          const std::string& message) {
  QueueClosed(connection, message);
}

void PeerNetwork::Impl::OnPacket(Network::TcpConnection& connection,
                                 std::unique_ptr<Network::Packet> packet) {
  auto* raw = dynamic_cast<Network::RawPacket*>(packet.get());
  if (raw == nullptr) return;
  // The time and the clipboard sequence are taken at arrival, because the worker may reach the
  // packet much later.
  InboundPacket inboundPacket{raw->Type(),  std::move(raw->Payload()),
                              Now(),        options.clipboardSequence(),
                              std::nullopt, nullptr};
  std::shared_ptr<const std::vector<std::uint8_t>> toCheck;
  if (inboundPacket.type == SessionPacketType::kClipboard) {
    std::vector<std::uint8_t>& bytes = inboundPacket.payload;
    // The kind is the byte at index 4, so the second size test keeps the read in range whatever
    // the threshold is. Large images are decoded by the item checker; all else is decoded here.
    if (bytes.size() > kCheckAsideBytes && bytes.size() > 4 &&
        (bytes[4] == static_cast<std::uint8_t>(ClipboardPacket::Kind::kPng) ||
         bytes[4] == static_cast<std::uint8_t>(ClipboardPacket::Kind::kDib))) {
      inboundPacket.checking = std::make_shared<CheckedItem>();
      toCheck = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
      bytes = {};
    } else {
      // Checked here, on the connection's own thread, where its cost holds up only this
      // connection: the worker serves every session's heartbeat.
      ClipboardPacket decoded;
      // A payload that does not decode is still queued, with clipboard left empty.
      if (decoded.DeserializePayload(bytes.data(), bytes.size())) {
        inboundPacket.clipboard = std::move(decoded);
      }
    }
  }
  // Copied now, because the packet is moved away in the call below.
  const std::shared_ptr<CheckedItem> checking = inboundPacket.checking;
  Connection strong = connection.shared_from_this();
  std::shared_ptr<InboundPackets::Run> run;
  // The packet is added before its check is queued, so that the check, however fast, finds it in
  // place. Only a new run needs a task; a packet that joined a run posts none.
  switch (inbound.Add(&connection, std::move(inboundPacket), run)) {
    case InboundPackets::Added::kNewRun:
      if (!PostUncounted([this, strong, run] { TakeInboundRun(strong, run); })) {
        inbound.Forget(run);
      }
      break;
    case InboundPackets::Added::kOverflowed:
      // The one line of the flood; what it sent since is dropped with the run.
      SessionLogFor(connection,
                    "receive queue full endpoint=" + FormatEndpoint(connection) +
                        " waitingPackets=" + std::to_string(InboundPackets::kMaxWaitingPackets),
                    Network::kLogWarning);
      QueueClosed(connection, "receive queue full");
      return;
    case InboundPackets::Added::kJoined:
      break;
    case InboundPackets::Added::kDropped:
      return;
  }
  if (!toCheck) return;
  const bool queued = itemChecker.Check(toCheck, checking, [this, strong] {
    // The packets behind the item were held for it: their run goes to the worker now.
    if (const std::shared_ptr<InboundPackets::Run> held = inbound.Checked(strong.get())) {
      if (!PostUncounted([this, strong, held] { TakeInboundRun(strong, held); })) {
        inbound.Forget(held);
      }
    }
  });
  if (!queued) checking->done = true;  // Stopping: refused as unchecked, nothing waits for it.
}

void PeerNetwork::Impl::OnNetworkError(const std::string& message) {
  Post([message] { SessionLog("network error=" + message, Network::kLogError); }, true);
}

void PeerNetwork::Impl::OnBonjourDevicesChanged(
    const std::vector<Network::BonjourDiscoveryDevice>& devices) {
  // Converted before posting: the argument is only a reference, and the task runs after this call
  // has returned.
  PostOrLogDrop([this, converted = DevicesFromDiscovery(
                           devices)]() mutable { TakeDiscoveredDevices(std::move(converted)); },
                [] { return std::string("discovered devices"); });
}

void PeerNetwork::Impl::RegisterReadyConnection(const Connection& connection) {
  workerOwner.Check(__func__);
  // PollConnect may have registered the connection first, or it closed while the task waited.
  if (FindSession(connection.get()) != nullptr || !connection->IsOpen()) return;
  const PeerDevice& target = connect.target;
  // Ours only when a connect is pending and both host and port match its target; the same host
  // with another port counts as incoming. The target's address is scoped as BeginConnect did it,
  // or link-local addresses would not compare equal.
  const bool initiator = connect.pending && connection->EndpointPort() == target.port &&
                         connection->EndpointHost() ==
                             Network::ScopeLinkLocalAddress(target.address, target.interfaceName);
  if (initiator) {
    RegisterSession(connection, true, target);
  } else {
    RegisterSession(connection, false, DeviceForConnection(*connection));
  }
}

void PeerNetwork::Impl::RunWorker() {
  workerOwner.Claim();
  // Must come before the listed peers: TakeDiscoveredDevices ignores its list while discoveryOn is
  // false, and this call switches it on, even when real discovery is disabled.
  UpdateDiscovery();
  if (!options.listedPeers.empty()) TakeDiscoveredDevices(options.listedPeers);
  // The first pass ticks at once: the listed peers may be due for an automatic connect.
  std::optional<SteadyTime> due = Now();
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(queueMutex);
      if (stopping) break;
      Sleep(lock, due);
      // Swapped out so that tasks run without the lock and may post others, which wait for the
      // next pass. The uncounted tasks leave with the batch, hence the reset.
      batch.swap(tasks);
      uncountedTasks = 0;
    }
    for (std::function<void()>& task : batch) {
      if (IsStopping()) break;
      task();
    }
    batch.clear();
    if (IsStopping()) break;
    // The clock is read again here and for the next deadline, since tasks and sending take time.
    Tick(Now());
    SendQueuedClipboard();
    due = NextDeadline(Now());
  }
  FinishWorker();
  // Stop, on the owner's thread, reads what the worker left once it has joined it.
  workerOwner.Release();
}

void PeerNetwork::Impl::Sleep(std::unique_lock<std::mutex>& lock, std::optional<SteadyTime> due) {
  workerOwner.Check(__func__);
  // Tested under queueMutex, which the waits release while they sleep; a wake-up that finds none
  // of these goes back to sleep.
  const auto woken = [this] {
    return stopping || wakeRequested || !tasks.empty() || !outgoing.empty();
  };
  sleep.asleep = true;
  sleep.until = due;
  const SteadyTime now = Now();
  if (due && *due <= now) {
    // Due already: no sleep.
  } else if (!due || options.watchClock) {
    // A watched clock tells of every move, so no timer is needed.
    wake.wait(lock, woken);
  } else {
    // The clock may be another than std::chrono::steady_clock: the wait is its distance.
    wake.wait_for(lock, *due - now, woken);
  }
  sleep.asleep = false;
  ++sleep.passes;
  // Cleared under the same lock that takes the batch, so a later wake counts for the next pass.
  wakeRequested = false;
}

std::optional<SteadyTime> PeerNetwork::Impl::NextDeadline(SteadyTime now) const {
  workerOwner.Check(__func__);
  // Empty when nothing is timed, and the worker then sleeps until woken. A pending connect adds no
  // deadline, because its thread wakes the worker once the result is set.
  std::optional<SteadyTime> next = autoConnect.NextDue(now);
  const auto consider = [&](SteadyTime at) {
    if (!next || at < *next) next = at;
  };
  for (const Session& session : sessions) {
    // A closed connection's session waits for its close, which comes as a task.
    if (session.connection->IsOpen()) {
      consider(NextDue(session, session.connection->LastActivity()));
    }
  }
  for (const LastWord& word : lastWords) {
    // A drained outbox can be finished at once; any other is due one clock tick after the limit,
    // so that the worker wakes past it and not exactly on it.
    consider(word.outbox->Drained() ? now : word.since + kLastWordLimit + SteadyTime::duration(1));
  }
  return next;
}

void PeerNetwork::Impl::Tick(SteadyTime now) {
  workerOwner.Check(__func__);
  // First, so that RunAutoConnect, which comes last, sees whether the connect has ended and which
  // sessions remain, and can begin the next one in the same pass.
  PollConnect(now);
  TickSessions(now);
  FinishLastWords(now, false);
  RunAutoConnect(now);
}

void PeerNetwork::Impl::FinishWorker() {
  workerOwner.Check(__func__);
  if (connect.pending) {
    // Waits for the connect thread to deliver, as it uses this object; a connection that still
    // came up is closed.
    if (const Connection produced = TakeConnectResult()) networkManager.Disconnect(produced);
  }
  // Ends only because CloseSession removes the session it is given.
  while (!sessions.empty()) {
    CloseSession(sessions.back().connection, "application stopping", Network::kLogInfo);
  }
  FinishLastWords(Now(), true);
  if (discoveryOn.exchange(false)) {
    if (discoveryEnabled) discovery.Stop();
    SessionLog("Discovery stopped");
  }
}

}  // namespace Quillbay::Components
