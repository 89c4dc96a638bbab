/*
 * Accepts IPv6 TCP connections on one thread and gives each admitted socket a task of its own,
 * which answers probes or runs the TLS handshake and then hands the finished connection to the
 * server listener. Start publishes the listening socket, port and running flag under one mutex
 * before the accept thread begins; Stop takes them back, ends every blocked wait, joins the accept
 * thread and then waits for the tasks. While the server runs, the task list, refusal throttle and
 * log budget are used on the accept thread alone, so they need no lock. Each task's socket is
 * watched by the shared deadlines until its handshake is over.
 */
#include "network/tcp/tcp_server.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "network/addresses/ipv6_address.h"
#include "network/base/join_or_release.h"
#include "network/log/log.h"
#include "network/probe/probe_server.h"
#include "network/socket/socket_compat.h"
#include "network/socket/socket_peer_name.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {
namespace {

// ::1 in any spelling (the socket is IPv6-only, so no mapped IPv4 address comes).
bool IsLoopbackText(const std::string& host) {
  constexpr Ipv6Bytes kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ParseIpv6Address(host) == kLoopback;
}

constexpr char kTag[] = "Network";
// Silence allowed before the first byte says what the peer is.
constexpr double kFirstByteSeconds = 1.0;
// A host that keeps opening sockets is refused each time; the log tells of it once a minute.
constexpr std::chrono::milliseconds kRefusalReportInterval{60'000};

// The address accept fills in is dropped; Launch asks the accepted socket for its peer instead, so
// sockets from acceptForTesting take the same path.
SocketHandle AcceptOne(SocketHandle listenSocket) {
  sockaddr_in6 address{};
  socklen_t length = sizeof address;
  return accept(listenSocket, reinterpret_cast<sockaddr*>(&address), &length);
}

// The async policy matters: a deferred task would never become ready for the sweep in Launch and
// would run only when waited for. If no thread can be had, std::async throws and Launch catches
// it.
std::future<void> LaunchAsync(std::function<void()> task) {
  return std::async(std::launch::async, std::move(task));
}

}  // namespace

// The parameter `options` is moved from in the second initializer, so the later ones read
// this->options. Members are initialized in the order of their declaration, so `options` must stay
// declared ahead of acceptFailures and logBudget.
TcpServer::TcpServer(std::shared_ptr<PacketFactory> factory, TcpServerOptions options)
    : packetFactory(factory ? std::move(factory) : std::make_shared<PacketFactory>()),
      options(std::move(options)),
      acceptFailures(this->options.acceptFailures),
      refusals(kRefusalReportInterval),
      // A table of a few hundred addresses: a host's neighbours, with room to spare.
      logBudget(this->options.loggedConnectionsPerAddress, this->options.logWindow, 256) {}

TcpServer::~TcpServer() { Stop(); }

// Stored without the mutex, while the accept thread and the tasks read it, so set it before Start.
// The same holds for SetConnectionListener.
void TcpServer::SetListener(std::weak_ptr<TcpServerListener> serverListener) {
  listener = std::move(serverListener);
}

void TcpServer::SetConnectionListener(std::weak_ptr<TcpConnectionListener> listenerOfConnections) {
  connectionListener = std::move(listenerOfConnections);
}

// Stopping first lets a running server be restarted, and means no old task is reading
// discoveryInstanceId when it changes. Ordinary failures are reported and return false; a thread
// that cannot be created throws. Until the socket is published under the mutex, each failing path
// has to close it itself.
bool TcpServer::Start(std::uint16_t requestedPort, const std::string& instanceId) {
  Stop();
  discoveryInstanceId = instanceId;
  Log(kTag, "tcp server start requested port=" + std::to_string(requestedPort));
  if (!EnsureWinsock()) {
    ReportError("Winsock startup failed");
    return false;
  }
  const SOCKET socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    ReportError(FormatWinsockError("Failed to create IPv6 TCP server socket", LastSocketError()));
    return false;
  }
  const int on = 1;
  if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) !=
      0) {
    return FailStart("Failed to set SO_REUSEADDR on IPv6 TCP server", socket);
  }
  // IPv4-mapped connections stay out: peers speak IPv6 only.
  if (setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                 sizeof on) != 0) {
    return FailStart("Failed to set IPV6_V6ONLY on TCP server", socket);
  }
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(requestedPort);
  address.sin6_addr = in6addr_any;
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return FailStart("Failed to bind IPv6 TCP server", socket);
  }
  if (listen(socket, SOMAXCONN) != 0) {
    return FailStart("Failed to listen on IPv6 TCP server", socket);
  }
  std::uint16_t boundPort = requestedPort;
  // With port 0 the system picks a free port at bind, so the real number has to be read back
  // before TcpPort can give it out.
  if (requestedPort == 0) {
    sockaddr_in6 bound{};
    socklen_t length = sizeof bound;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      return FailStart("Failed to read dynamic IPv6 TCP server port", socket);
    }
    boundPort = ntohs(bound.sin6_port);
    if (boundPort == 0) {
      ReportError("Windows assigned an invalid dynamic IPv6 TCP server port");
      CloseSocket(socket);
      return false;
    }
  }
  // Runs before the accept thread because each task registers its socket here first.
  try {
    deadlines.Start();
  } catch (...) {
    CloseSocket(socket);
    throw;
  }
  {
    std::lock_guard lock(mutex);
    listenSocket = socket;
    port = boundPort;
    // Set before the thread is created; otherwise AcceptLoop could see false and end at once.
    running = true;
  }
  try {
    acceptThread = std::thread([this] { AcceptLoop(); });
  } catch (...) {
    // The socket is published by now, so Stop closes it and also ends the deadlines.
    Stop();
    throw;
  }
  Log(kTag, "tcp server listening endpoint=[::]:" + std::to_string(boundPort));
  return true;
}

bool TcpServer::FailStart(const std::string& message, SocketHandle socket) {
  // The error code is read before CloseSocket, which may overwrite it.
  ReportError(FormatWinsockError(message, LastSocketError()));
  CloseSocket(socket);
  return false;
}

// The order matters. The flag falls under the mutex, so a back-off wait in AfterFailure cannot
// miss the notification. The accept thread is joined before the tasks are cleared, since it is the
// one that adds them, and the deadlines end first so that clearing does not sit out a handshake.
void TcpServer::Stop() {
  bool wasActive = false;
  SocketHandle taken = kInvalidSocketHandle;
  {
    std::lock_guard lock(mutex);
    // Keeps the Stop inside a first Start, or a repeated Stop, from logging a stop that did not
    // happen.
    wasActive = running || listenSocket != kInvalidSocketHandle;
    running = false;
    taken = std::exchange(listenSocket, kInvalidSocketHandle);
    port = 0;
  }
  stopping.notify_all();
  // Ends a blocked accept.
  CloseSocket(taken);
  // Tasks in their first-byte wait or handshake end now instead of at their deadline.
  deadlines.Stop();
  // A server error handler may stop its own server, on the accept thread.
  JoinOrRelease(acceptThread);
  // Each future of an async task waits for its task as it goes.
  tasks.clear();
  if (wasActive) Log(kTag, "tcp server stopped");
}

std::uint16_t TcpServer::TcpPort() const {
  std::lock_guard lock(mutex);
  return port;
}

void TcpServer::AcceptLoop() {
  Log(kTag, "tcp accept thread started");
  while (running) {
    SocketHandle socket;
    {
      // Only the handle is copied under the lock; accept blocks outside it, or Stop could never
      // take the mutex.
      std::lock_guard lock(mutex);
      socket = listenSocket;
    }
    if (socket == kInvalidSocketHandle) break;
    const SocketHandle accepted =
        options.acceptForTesting ? options.acceptForTesting(socket) : AcceptOne(socket);
    if (accepted == kInvalidSocketHandle) {
      const int code = LastSocketError();
      if (!running) break;
      // How closing the listening socket ends a blocked accept.
      if (code == WSAEINTR || code == WSAEINVAL || code == WSAENOTSOCK) break;
      if (!AfterFailure(FormatWinsockError("IPv6 TCP accept failed", code))) break;
      continue;
    }
    Launch(accepted);
  }
  Log(kTag, "tcp accept thread stopped");
}

// Reports the failure if the policy says so, then holds the accept thread back for the policy's
// delay, so that a lasting error does not spin the loop. Returns false once the server is
// stopping.
bool TcpServer::AfterFailure(const std::string& message) {
  const AcceptFailurePolicy::Decision decision =
      acceptFailures.OnFailure(std::chrono::steady_clock::now());
  if (decision.report) {
    if (decision.unreported > 0) {
      Log(kTag, "tcp server failures not reported count=" + std::to_string(decision.unreported),
          kLogError);
    }
    // Called before the mutex is taken, because the handler may call Stop, which locks it. The
    // wait below then finds running false and ends at once.
    ReportError(message);
  }
  std::unique_lock lock(mutex);
  stopping.wait_for(lock, decision.delay, [&] { return !running; });
  return running;
}

void TcpServer::Launch(SocketHandle accepted) {
  // Finished tasks are swept out first, so both limits below count only unfinished ones.
  std::erase_if(tasks, [](const Task& task) {
    return task.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  std::string host;
  std::uint16_t peerPort = 0;
  ReadPeerName(accepted, host, peerPort);  // Empty and 0 when it fails.
  // AdmitFrom comes last because it notes and may log a refusal; a server already at kMaxTasks
  // closes the socket without a line. Peers whose name could not be read share the empty host, and
  // so one allowance.
  if (!running || tasks.size() >= kMaxTasks || !AdmitFrom(host, peerPort)) {
    CloseSocket(accepted);
    return;
  }
  std::string failure;
  try {
    // The task owns copies of everything it needs. QuietFrom runs here, on the accept thread, and
    // only for admitted peers, so refused ones do not use up the log budget.
    auto task = [this, accepted, host, peerPort, quiet = QuietFrom(host)] {
      Serve(accepted, host, peerPort, quiet);
    };
    tasks.push_back(
        {options.launchTaskForTesting ? options.launchTaskForTesting(task) : LaunchAsync(task),
         host});
    // Reached only when a task was launched: accept and launch failures share one policy, and an
    // accepted socket alone does not count as success.
    acceptFailures.OnSuccess();
    return;
  } catch (const std::exception& exception) {
    failure = exception.what();
  } catch (...) {
    failure = "unknown exception";
  }
  // Out of threads or memory: that peer is turned away, the server goes on.
  CloseSocket(accepted);
  AfterFailure("Failed to start IPv6 TCP connection task: " + failure);
}

bool TcpServer::AdmitFrom(const std::string& host, std::uint16_t peerPort) {
  // With a limit of 4, a host holding three unfinished tasks is admitted and one holding four is
  // refused. The throttle is shared by all addresses, so refusalsNotLogged may include other
  // hosts.
  const auto held = static_cast<std::size_t>(std::count_if(
      tasks.begin(), tasks.end(), [&](const Task& task) { return task.host == host; }));
  if (held < options.maxTasksPerAddress) return true;
  const ReportThrottle::Decision decision = refusals.Note(std::chrono::steady_clock::now());
  if (decision.report) {
    Log(kTag,
        "tcp server refused connection endpoint=[" + host + "]:" + std::to_string(peerPort) +
            " reason=\"too many handshakes from one address\" handshakes=" + std::to_string(held) +
            " refusalsNotLogged=" + std::to_string(decision.unreported),
        kLogWarning);
  }
  return false;
}

bool TcpServer::QuietFrom(const std::string& host) {
  // Only another computer can be a stranger; this one's own connections are always told.
  if (IsLoopbackText(host)) return false;
  const AddressLogBudget::Decision decision =
      logBudget.Note(host, std::chrono::steady_clock::now());
  if (decision.heldBack > 0) {
    Log(kTag, "tcp connection lines not logged address=[" + host +
                  "] connections=" + std::to_string(decision.heldBack));
  }
  if (decision.announce) {
    Log(kTag,
        "tcp connection lines held back address=[" + host + "] reason=\"more than " +
            std::to_string(options.loggedConnectionsPerAddress) + " connections in " +
            std::to_string(options.logWindow.count()) + " s\"",
        kLogWarning);
  }
  return decision.quiet;
}

// Runs on the task's thread and owns the socket until TcpConnection::Start succeeds; from then on
// only the connection may close it.
void TcpServer::Serve(SocketHandle socket, const std::string& host, std::uint16_t peerPort,
                      bool quiet) {
  // Watched from the start, so that Stop or the deadline ends whatever the task waits for.
  if (!deadlines.Watch(socket, SocketDeadlines::Clock::now() + options.handshakeDeadline)) {
    CloseSocket(socket);
    return;
  }
  std::shared_ptr<TcpConnection> connection;
  bool started = false;
  try {
    if (running &&
        ServeProbeOrTls(socket, discoveryInstanceId, kFirstByteSeconds) == ProbeSniffResult::Tls) {
      connection = std::make_shared<TcpConnection>(packetFactory, options.activityClock,
                                                   options.sendStallLimit);
      // Quiet mode and listener are set before Start, which already reports OnConnected.
      connection->SetQuietLog(quiet);
      if (auto current = connectionListener.lock()) connection->SetListener(current);
      started = connection->Start(socket, host, peerPort, true);
    }
  } catch (const std::exception& exception) {
    Log(kTag, std::string("tcp server task failed error=\"") + exception.what() + "\"", kLogError);
  }
  // Unwatched before the socket is closed or handed on, so a late deadline cannot hit a handle
  // value the system has reused, nor cut off an established connection.
  const bool cutShort = deadlines.Unwatch(socket);
  if (!started) {
    // The socket is still ours: probes, refusals and failed handshakes end here.
    CloseSocket(socket);
    return;
  }
  std::shared_ptr<TcpServerListener> current = listener.lock();
  if (cutShort || !running || !current) {
    // Shut down at its deadline or by Stop just as the handshake ended; or nobody takes it.
    connection->Close();
    return;
  }
  try {
    // The listener must keep the pointer, since this task's reference goes when Serve returns, and
    // must call BeginReceiving to start reading. It must not call Stop from here: clearing the
    // tasks would wait for this very task.
    current->OnAccepted(connection);
  } catch (const std::exception& exception) {
    Log(kTag, std::string("tcp server task failed error=\"") + exception.what() + "\"", kLogError);
    connection->Close();
  }
}

// Called on the thread that runs Start or on the accept thread, never with the mutex held. If the
// listener is gone, the log line is all that remains.
void TcpServer::ReportError(const std::string& message) {
  Log(kTag, "tcp server error message=\"" + message + "\"", kLogError);
  if (auto current = listener.lock()) current->OnServerError(message);
}

}  // namespace Quillbay::Network
