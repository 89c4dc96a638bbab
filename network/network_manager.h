#pragma once
// The one object through which the session layer uses the network: it owns the TCP server of
// the peer port, makes outbound connections, keeps the live connections and passes every
// connection event and received packet to one NetworkListener. Probe frames and legacy pings
// that arrive inside a connection are answered or dropped here and never passed on.
//
// No thread of its own: it runs on its callers' threads, on the server's tasks and on the
// connections' receive threads. SetListener, Initialize, Stop, Connect, Disconnect and TcpPort
// come from the session layer; Initialize and Stop from one thread at a time, never from a
// listener call.
//
// Order of events for a connection: OnConnectionReady comes once it is in the live list and
// before it reads anything, so none of its packets, and not its close, can reach the listener
// before the connection is known; OnConnectionClosed comes only for a connection that was
// still in the live list, and after its removal.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/framing/packet.h"
#include "network/framing/packet_factory.h"
#include "network/tcp/tcp_connection.h"
#include "network/tcp/tcp_server.h"

namespace Quillbay::Network {

struct NetworkSettings {
  std::string discoveryInstanceId;  // Probe requests must name it to be answered.
  std::uint16_t tcpPort = 15040;    // 0: a free port the system picks.
  bool listenTcp = true;            // Whether Initialize starts the TCP server.
};

// Receives the events of the network layer, from several threads at once.
class NetworkListener {
 public:
  virtual ~NetworkListener() = default;
  // A connection finished its TLS handshake and is in the live list (accepted or outbound).
  // On the thread that called Connect, or on the server's task for an accepted one.
  virtual void OnConnectionReady(std::shared_ptr<TcpConnection> connection) = 0;
  // A live connection's receive side ended (peer closed, or a read failed); it has just left
  // the live list. On its receive thread.
  virtual void OnConnectionClosed(TcpConnection& connection) = 0;
  // A connection reported an error; it is neither closed nor removed here.
  virtual void OnConnectionError(TcpConnection& connection, const std::string& message) = 0;
  // A received packet other than a probe frame or legacy ping; the listener takes it.
  virtual void OnPacket(TcpConnection& connection, std::unique_ptr<Packet> packet) = 0;
  // A failure of the network layer as a whole: no TLS identity, or an error of the server.
  virtual void OnNetworkError(const std::string& message) = 0;
};

class NetworkManager {
 public:
  // The limit for the TCP connect of each resolved address of an outbound connection.
  static constexpr std::int64_t kConnectTimeoutMs = 3000;

  // A null factory means a default PacketFactory; it is shared with the server and every
  // connection, and so are the clock of their activity times (empty: the steady clock) and
  // how long their sends wait on while the peer takes nothing.
  explicit NetworkManager(
      std::shared_ptr<PacketFactory> factory, TcpConnection::ActivityClock activityClock = {},
      std::chrono::nanoseconds sendStallLimit = TcpConnection::kDefaultSendStallLimit);
  // Stops, and waits for any callback still running on another thread.
  ~NetworkManager();
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // Kept weakly; events that come while no listener is alive are dropped.
  void SetListener(std::shared_ptr<NetworkListener> newListener);

  // Stops, takes the settings, checks the TLS identity and starts the server when asked.
  bool Initialize(const NetworkSettings& newSettings);
  // Stops the server and closes every live connection without reporting them closed.
  void Stop();

  // Blocking connect and TLS handshake; the ready connection, or null on failure (after any
  // OnConnectionError for it). A quiet connect logs nothing of its attempt, nor of its
  // failure: for a peer that keeps failing, whose first failure was logged.
  std::shared_ptr<TcpConnection> Connect(const std::string& host, std::uint16_t port,
                                         std::uint32_t interfaceIndex, bool quiet = false);
  // Closes the connection and removes it from the live list, without reporting it closed.
  void Disconnect(const std::shared_ptr<TcpConnection>& connection);

  // The port the server is bound to; 0 when it does not listen.
  std::uint16_t TcpPort() const;

 private:
  class Adapter;
  friend class Adapter;

  // Registers, reports ready, then starts reading.
  void Admit(const std::shared_ptr<TcpConnection>& connection);
  // Whether the connection was in the live list (null entries go too).
  bool Remove(const TcpConnection& connection);
  std::shared_ptr<NetworkListener> LockListener() const;

  void HandleAccepted(const std::shared_ptr<TcpConnection>& connection);
  void HandleServerError(const std::string& message);
  void HandleConnected(TcpConnection& connection);
  void HandlePacket(TcpConnection& connection, std::unique_ptr<Packet> packet);
  void HandleDisconnected(TcpConnection& connection);
  void HandleError(TcpConnection& connection, const std::string& message);

  const std::shared_ptr<PacketFactory> factory;
  const TcpConnection::ActivityClock activityClock;
  const std::chrono::nanoseconds sendStallLimit;
  // The server's and every connection's listener; they hold it weakly.
  const std::shared_ptr<Adapter> adapter;
  mutable std::mutex mutex;  // Guards listener, settings and connections.
  std::weak_ptr<NetworkListener> listener;
  NetworkSettings settings;
  std::vector<std::shared_ptr<TcpConnection>> connections;  // Live, in order of arrival.
  TcpServer server;
};

}  // namespace Quillbay::Network
