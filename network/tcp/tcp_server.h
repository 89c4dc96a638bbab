#pragma once
// The listening side of the peer port: one IPv6-only socket on [::] and the port, one accept
// thread, and for each accepted socket one task that sorts it by its first byte. A TLS record
// (0x16) becomes a TcpConnection that runs the server handshake and is handed to the
// TcpServerListener; a zero byte is a reachability probe, answered on the spot; anything
// else, or silence for 1 s, is closed. At most 16 tasks run at once, and at most 4 of them for
// one remote address, so that one host cannot hold every slot with handshakes it never ends;
// a further socket is closed at once. From one address, only the first 8 connections a
// minute write log lines until their peer is trusted (address_log_budget.h).
//
// The owner (the network manager) calls Start and Stop from its own threads; TcpPort may be
// read from any thread. Stop must not be called from a task (an OnAccepted handler): it waits
// for every task.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/base/report_throttle.h"
#include "network/framing/packet_factory.h"
#include "network/socket/socket_deadlines.h"
#include "network/socket/socket_handle.h"
#include "network/tcp/accept_failure_policy.h"
#include "network/tcp/address_log_budget.h"
#include "network/tcp/tcp_connection.h"

namespace Quillbay::Network {

// Receives accepted connections and failures of the server itself; held weakly.
class TcpServerListener {
 public:
  virtual ~TcpServerListener() = default;
  // A connection whose TLS handshake succeeded. It reads nothing until the listener calls
  // BeginReceiving, so the listener can make it known first; the server lets go of it after
  // this returns. Called on the socket's task.
  virtual void OnAccepted(std::shared_ptr<TcpConnection> connection) = 0;
  // The bare message, on the thread that called Start or on the accept thread.
  virtual void OnServerError(const std::string& message) = 0;
};

struct TcpServerOptions {
  // From accept to the end of the TLS handshake, as a whole: the wait for the first byte
  // too, which comes before the connection's own handshake limit starts.
  std::chrono::milliseconds handshakeDeadline{30'000};
  AcceptFailurePolicyOptions acceptFailures;
  // The most tasks one remote address may hold at once.
  std::size_t maxTasksPerAddress = 4;
  // The connections from one address whose lines are logged per window; the rest are quiet
  // until trusted.
  std::size_t loggedConnectionsPerAddress = 8;
  std::chrono::seconds logWindow{60};
  // Given to every accepted connection; empty: the steady clock.
  TcpConnection::ActivityClock activityClock;
  std::chrono::nanoseconds sendStallLimit = TcpConnection::kDefaultSendStallLimit;
  // Stand-ins for accept (returns the invalid handle with the socket error set on failure)
  // and for starting a task, for failures the system cannot be made to produce on demand.
  std::function<SocketHandle(SocketHandle listenSocket)> acceptForTesting;
  std::function<std::future<void>(std::function<void()> task)> launchTaskForTesting;
};

class TcpServer {
 public:
  // At most this many sockets are sorted or handshaken at once.
  static constexpr std::size_t kMaxTasks = 16;

  // A null factory means a default PacketFactory.
  explicit TcpServer(std::shared_ptr<PacketFactory> factory, TcpServerOptions options = {});
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Called once each, before the first Start.
  void SetListener(std::weak_ptr<TcpServerListener> serverListener);
  // Given to every accepted connection before its handshake.
  void SetConnectionListener(std::weak_ptr<TcpConnectionListener> listenerOfConnections);

  // Stops first, then listens on `port` (0: a free port the system picks); true when the
  // accept thread runs. Failures are reported and leave the server stopped. Probe requests
  // are answered only when they name `discoveryInstanceId`.
  bool Start(std::uint16_t port, const std::string& discoveryInstanceId);
  // Closes the listening socket, shuts down the sockets of running tasks, ends the accept
  // thread and waits for every task. Idempotent.
  void Stop();
  // The bound port; 0 when stopped.
  std::uint16_t TcpPort() const;

 private:
  bool FailStart(const std::string& message, SocketHandle socket);
  void AcceptLoop();
  // Whether to keep accepting after a failure of `message`; waits out the back-off.
  bool AfterFailure(const std::string& message);
  void Launch(SocketHandle accepted);
  // Whether a socket from `host` may have a task now; logs a refusal, throttled.
  bool AdmitFrom(const std::string& host, std::uint16_t peerPort);
  // Whether the connection from `host` will be quiet; logs the budget's news.
  bool QuietFrom(const std::string& host);
  void Serve(SocketHandle socket, const std::string& host, std::uint16_t peerPort, bool quiet);
  void ReportError(const std::string& message);

  struct Task {
    std::future<void> done;
    std::string host;  // The remote address, as text; empty when it could not be read.
  };

  const std::shared_ptr<PacketFactory> packetFactory;
  const TcpServerOptions options;
  std::weak_ptr<TcpServerListener> listener;
  std::weak_ptr<TcpConnectionListener> connectionListener;
  mutable std::mutex mutex;          // Guards listenSocket and port, and orders changes of running.
  std::condition_variable stopping;  // Wakes an accept back-off when running goes false.
  std::atomic<bool> running{false};
  SocketHandle listenSocket = kInvalidSocketHandle;
  std::thread acceptThread;
  // Every task that may still run; touched by the accept thread only, and by Stop once that
  // thread has ended.
  std::vector<Task> tasks;
  std::uint16_t port = 0;
  std::string discoveryInstanceId;     // Copied at Start; read by tasks.
  SocketDeadlines deadlines;           // Holds the socket of every task until its handshake ends.
  AcceptFailurePolicy acceptFailures;  // Accept thread only.
  ReportThrottle refusals;             // Accept thread only.
  AddressLogBudget logBudget;          // Accept thread only.
};

}  // namespace Quillbay::Network
