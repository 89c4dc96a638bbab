#include "network/network_manager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "network/addresses/ip_address_text.h"
#include "network/base/callback_gate.h"
#include "network/log/log.h"
#include "network/probe/probe_server.h"
#include "network/tls/tls_identity.h"

namespace Quillbay::Network {
namespace {

constexpr char kTag[] = "Network";

std::string Endpoint(const TcpConnection& connection) {
  return FormatEndpoint(connection.EndpointHost(), connection.EndpointPort());
}

const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// A line about one connection, unless it is quiet.
void LogAbout(const TcpConnection& connection, const std::string& message) {
  if (!connection.QuietLog()) Log(kTag, message);
}

TcpServerOptions ServerOptions(const TcpConnection::ActivityClock& activityClock,
                               std::chrono::nanoseconds sendStallLimit) {
  TcpServerOptions options;
  options.activityClock = activityClock;
  options.sendStallLimit = sendStallLimit;
  return options;
}

}  // namespace

// The listener of the server and of every connection. Connections and the server hold it
// weakly, but a call may already be under way on another thread when the manager goes; the
// gate lets the destructor wait for such calls and turns later ones away.
class NetworkManager::Adapter : public TcpConnectionListener, public TcpServerListener {
 public:
  explicit Adapter(NetworkManager* manager) : manager(manager) {}

  void OnConnected(TcpConnection& connection) override {
    if (const auto pass = gate.Enter()) manager->HandleConnected(connection);
  }
  void OnPacket(TcpConnection& connection, std::unique_ptr<Packet> packet) override {
    if (const auto pass = gate.Enter()) manager->HandlePacket(connection, std::move(packet));
  }
  void OnDisconnected(TcpConnection& connection) override {
    if (const auto pass = gate.Enter()) manager->HandleDisconnected(connection);
  }
  void OnError(TcpConnection& connection, const std::string& message) override {
    if (const auto pass = gate.Enter()) manager->HandleError(connection, message);
  }
  void OnAccepted(std::shared_ptr<TcpConnection> connection) override {
    if (const auto pass = gate.Enter()) {
      manager->HandleAccepted(connection);
    } else {
      connection->Close();
    }
  }
  void OnServerError(const std::string& message) override {
    if (const auto pass = gate.Enter()) manager->HandleServerError(message);
  }

  void Detach() { gate.Close(); }

 private:
  NetworkManager* const manager;  // Valid while the gate is open.
  CallbackGate gate;
};

NetworkManager::NetworkManager(std::shared_ptr<PacketFactory> packetFactory,
                               TcpConnection::ActivityClock clock,
                               std::chrono::nanoseconds stallLimit)
    : factory(packetFactory ? std::move(packetFactory) : std::make_shared<PacketFactory>()),
      activityClock(std::move(clock)),
      sendStallLimit(stallLimit),
      adapter(std::make_shared<Adapter>(this)),
      server(factory, ServerOptions(activityClock, sendStallLimit)) {
  server.SetListener(adapter);
  server.SetConnectionListener(adapter);
}

NetworkManager::~NetworkManager() {
  Stop();
  adapter->Detach();
}

void NetworkManager::SetListener(std::shared_ptr<NetworkListener> newListener) {
  std::lock_guard lock(mutex);
  listener = newListener;
}

bool NetworkManager::Initialize(const NetworkSettings& newSettings) {
  Stop();
  Log(kTag, "initialize network discoveryInstanceId=" + newSettings.discoveryInstanceId +
                " listenTcp=" + YesNo(newSettings.listenTcp) +
                " tcpPort=" + std::to_string(newSettings.tcpPort));
  {
    std::lock_guard lock(mutex);
    settings = newSettings;
  }
  std::string error;
  if (!EnsureTlsIdentity(error)) {
    Log(kTag, "initialize network failed: TLS identity unavailable error=\"" + error + "\"");
    if (auto current = LockListener()) current->OnNetworkError(error);
    return false;
  }
  if (newSettings.listenTcp &&
      !server.Start(newSettings.tcpPort, newSettings.discoveryInstanceId)) {
    Log(kTag, "initialize network failed: TCP server did not start");
    return false;
  }
  Log(kTag, "network ready");
  return true;
}

void NetworkManager::Stop() {
  Log(kTag, "network stop requested");
  // The server waits for its tasks, so no accepted connection joins the list after this.
  server.Stop();
  std::vector<std::shared_ptr<TcpConnection>> closing;
  {
    std::lock_guard lock(mutex);
    closing = std::exchange(connections, {});
  }
  Log(kTag, "network closing connections count=" + std::to_string(closing.size()));
  for (const auto& connection : closing) {
    if (connection) connection->Close();
  }
  Log(kTag, "network stopped");
}

std::shared_ptr<TcpConnection> NetworkManager::Connect(const std::string& host, std::uint16_t port,
                                                       std::uint32_t interfaceIndex, bool quiet) {
  auto connection = std::make_shared<TcpConnection>(factory, activityClock, sendStallLimit);
  connection->SetQuietLog(quiet);
  LogAbout(*connection, "connect begin endpoint=" + FormatEndpoint(host, port) +
                            " interfaceIndex=" + std::to_string(interfaceIndex));
  connection->SetListener(adapter);
  if (!connection->Connect(host, port, kConnectTimeoutMs, interfaceIndex)) {
    LogAbout(*connection, "connect failed endpoint=" + FormatEndpoint(host, port));
    return nullptr;
  }
  // Connected: what follows is no longer an attempt, and is told as for any peer.
  connection->SetQuietLog(false);
  Admit(connection);
  Log(kTag, "connect ready endpoint=" + Endpoint(*connection));
  return connection;
}

void NetworkManager::Disconnect(const std::shared_ptr<TcpConnection>& connection) {
  if (!connection) return;
  // Closed first: a close of our own reports nothing, so the receive side cannot race the
  // removal with a report of its own.
  connection->Close();
  Remove(*connection);
}

std::uint16_t NetworkManager::TcpPort() const { return server.TcpPort(); }

void NetworkManager::Admit(const std::shared_ptr<TcpConnection>& connection) {
  {
    std::lock_guard lock(mutex);
    connections.push_back(connection);
  }
  if (auto current = LockListener()) {
    try {
      current->OnConnectionReady(connection);
    } catch (...) {
      Remove(*connection);
      connection->Close();
      throw;
    }
  }
  std::string failure;
  try {
    // Only now can packets and the close of this connection reach the listener.
    if (connection->BeginReceiving()) return;
  } catch (const std::exception& exception) {
    failure = std::string("Failed to start the receive thread: ") + exception.what();
  }
  // Not receiving, so no close will ever be reported by the connection: either it was
  // closed locally already (by a Disconnect or a Stop, which report nothing)
  // or it cannot read, and then the listener must hear that it is gone.
  const bool wasLive = Remove(*connection);
  connection->Close();
  if (failure.empty()) return;
  Log(kTag, "tcp error endpoint=" + Endpoint(*connection) + " message=\"" + failure + "\"");
  if (!wasLive) return;
  if (auto current = LockListener()) {
    current->OnConnectionError(*connection, failure);
    current->OnConnectionClosed(*connection);
  }
}

bool NetworkManager::Remove(const TcpConnection& connection) {
  std::lock_guard lock(mutex);
  bool found = false;
  std::erase_if(connections, [&](const std::shared_ptr<TcpConnection>& entry) {
    if (entry.get() == &connection) found = true;
    return !entry || entry.get() == &connection;
  });
  return found;
}

std::shared_ptr<NetworkListener> NetworkManager::LockListener() const {
  std::lock_guard lock(mutex);
  return listener.lock();
}

void NetworkManager::HandleAccepted(const std::shared_ptr<TcpConnection>& connection) {
  LogAbout(*connection, "tcp accepted endpoint=" + Endpoint(*connection));
  Admit(connection);
}

void NetworkManager::HandleServerError(const std::string& message) {
  if (auto current = LockListener()) current->OnNetworkError(message);
}

void NetworkManager::HandleConnected(TcpConnection& connection) {
  LogAbout(connection, "tcp connected endpoint=" + Endpoint(connection));
}

void NetworkManager::HandleDisconnected(TcpConnection& connection) {
  LogAbout(connection, "tcp disconnected endpoint=" + Endpoint(connection));
  // A connection that Disconnect or Stop already took is closing locally; not a close to report.
  if (!Remove(connection)) return;
  if (auto current = LockListener()) current->OnConnectionClosed(connection);
}

void NetworkManager::HandleError(TcpConnection& connection, const std::string& message) {
  LogAbout(connection,
           "tcp error endpoint=" + Endpoint(connection) + " message=\"" + message + "\"");
  if (auto current = LockListener()) current->OnConnectionError(connection, message);
}

void NetworkManager::HandlePacket(TcpConnection& connection, std::unique_ptr<Packet> packet) {
  std::string localId;
  {
    std::lock_guard lock(mutex);
    localId = settings.discoveryInstanceId;
  }
  const ConnectionProbeDecision decision = DecideConnectionProbe(*packet, localId);
  const std::string endpoint = Endpoint(connection);
  switch (decision.action) {
    case ConnectionProbeAction::kNotProbe:
      if (auto current = LockListener()) current->OnPacket(connection, std::move(packet));
      return;
    case ConnectionProbeAction::kEchoLegacyPing:
      Log(kTag, "discovery legacy ping received endpoint=" + endpoint);
      connection.Send(*decision.reply);
      Log(kTag, "discovery legacy ping echoed endpoint=" + endpoint +
                    " instanceId=" + decision.message.instanceId);
      return;
    case ConnectionProbeAction::kIgnoreMalformedPing:
      Log(kTag, "discovery legacy ping received endpoint=" + endpoint);
      Log(kTag, "discovery legacy ping ignored malformed endpoint=" + endpoint);
      return;
    case ConnectionProbeAction::kAnswerRequest:
      Log(kTag, "discovery probe request received endpoint=" + endpoint);
      connection.Send(*decision.reply);
      Log(kTag, "discovery probe response sent endpoint=" + endpoint + " instanceId=" + localId);
      return;
    case ConnectionProbeAction::kIgnoreRequest:
      Log(kTag, "discovery probe request received endpoint=" + endpoint);
      Log(kTag, "discovery probe request ignored endpoint=" + endpoint + " localId=" + localId +
                    " parsed=" + YesNo(decision.parsed) + " requestId=" +
                    (decision.parsed ? decision.message.instanceId : std::string()));
      return;
    case ConnectionProbeAction::kDropResponse:
      Log(kTag, "discovery probe response received by main connection endpoint=" + endpoint);
      return;
  }
}

}  // namespace Quillbay::Network
