#pragma once
// One TLS-protected IPv6 TCP connection to a peer carrying frames, in either direction: the
// network manager makes outbound ones with Connect, the TCP server wraps accepted sockets with
// Start. Once its owner calls BeginReceiving, a receive thread of its own reads frames, turns
// them into packets through the shared PacketFactory and hands them to the listener; any
// thread may send. Always created with std::make_shared; never copied or moved.
//
// Lifetime: Connect or Start runs the handshake and reports OnConnected, but reads nothing, so
// the owner can register the connection before any OnPacket or OnDisconnected can arrive; it
// then calls BeginReceiving. Close shuts the socket down at once (waking a blocked reader and
// failing a blocked sender); the handle itself is closed when the last thread using it lets go.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "network/base/sha256.h"
#include "network/framing/packet.h"
#include "network/framing/packet_factory.h"
#include "network/log/log_fold.h"
#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

class TcpConnection;

// Receives every event of a connection; held weakly and locked for each call. Calls come on
// the thread that met the event: OnConnected on the caller of Connect/Start, OnPacket and
// OnDisconnected on the receive thread, OnError on the connecting, receiving or sending thread.
class TcpConnectionListener {
 public:
  virtual ~TcpConnectionListener() = default;
  // The TLS handshake finished; nothing is read until the owner calls BeginReceiving.
  virtual void OnConnected(TcpConnection& connection) = 0;
  // One received packet; the listener takes ownership.
  virtual void OnPacket(TcpConnection& connection, std::unique_ptr<Packet> packet) = 0;
  // The receive side ended while the connection was still running (peer closed, or reading
  // failed; a failure's OnError comes first). A local Close gives none.
  virtual void OnDisconnected(TcpConnection& connection) = 0;
  virtual void OnError(TcpConnection& connection, const std::string& message) = 0;
};

class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
 public:
  // The steady clock of the activity time; called on the receive and sending threads.
  using ActivityClock = std::function<std::chrono::steady_clock::time_point()>;

  // How long a send waits on while the peer takes nothing, unless the owner names its own.
  static constexpr std::chrono::seconds kDefaultSendStallLimit{5};

  // A null factory means a default PacketFactory; an empty clock, std::chrono::steady_clock.
  // The owner of the connection compares the activity time with its own clock, so a host
  // that injects a clock into its deadlines gives the same one here. A send fails once the
  // peer has taken nothing for `sendStallLimit` (real time, whatever the clock) while it waits
  // for room (send_stall_watch.h).
  explicit TcpConnection(std::shared_ptr<PacketFactory> factory, ActivityClock clock = {},
                         std::chrono::nanoseconds sendStallLimit = kDefaultSendStallLimit);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  void SetListener(std::shared_ptr<TcpConnectionListener> listener);

  // Blocking: resolves `host` (a name or a literal, with or without a "%" scope), connects
  // within `timeoutMs` per address, then runs the client handshake. `interfaceIndex` (0 for
  // the address's own scope) pins the outgoing interface.
  bool Connect(const std::string& host, std::uint16_t port, std::int64_t timeoutMs,
               std::uint32_t interfaceIndex);

  // Takes a connected socket and runs the handshake in the given role. On success the
  // connection owns the socket; on failure the caller still does and closes it.
  bool Start(SocketHandle socket, const std::string& host, std::uint16_t port, bool isServer);

  // Starts the receive thread of a started connection; false when the connection is not open
  // or already receives. A failure to create the thread throws std::system_error; a connection
  // not owned by a std::shared_ptr throws std::bad_weak_ptr.
  bool BeginReceiving();

  // Idempotent; from any thread, the receive thread (a listener closing its own connection)
  // included. Joins the receive thread unless called on it.
  void Close();

  // The owner vouches for the peer: frames are held to the factory's MaxFrameLength from the
  // next header on, instead of MaxFrameLengthBeforeTrust, and the connection's lines are
  // logged again if they were quiet. Any thread; Start begins untrusted.
  void Trust();
  bool Trusted() const { return trusted; }
  // A quiet connection writes no log lines of its own, nor should its owners about it, until
  // it is trusted or told otherwise: for peers whose connections come too often to log each
  // one, and for attempts to reach a peer that keeps failing. Set before Connect or Start.
  void SetQuietLog(bool quiet) { quietLog = quiet; }
  bool QuietLog() const { return quietLog; }

  // Encodes and sends one frame. False without a report when the connection is not open.
  bool Send(const Packet& packet);
  // Sends one frame of `type` around `payload`, which is encrypted where it lies; as Send.
  bool SendFrame(std::uint32_t type, std::span<const std::uint8_t> payload);
  // Sends already-encoded bytes. After a failed send (reported once) every later send fails at
  // once: part of a frame may be on the wire, so the stream can no longer be trusted.
  bool SendRaw(const std::uint8_t* data, std::size_t size, bool trackActivity);

  bool IsOpen() const;
  // The last tracked transfer: CLIP frames sent or CLIP payload bytes read, or TouchActivity.
  std::chrono::steady_clock::time_point LastActivity() const;
  // Raises the last activity to now; never lowers it.
  void TouchActivity();
  std::string EndpointHost() const;
  std::uint16_t EndpointPort() const;
  // The keys of the TLS session; zeros when there is none.
  Sha256Digest PeerPublicKeySha256() const;
  Sha256Digest LocalPublicKeySha256() const;

 private:
  struct Session;

  bool SendParts(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body,
                 bool trackActivity);
  bool ReadExact(Session& reading, std::uint8_t* buffer, std::size_t size,
                 const std::function<void()>& onActivity);
  void ReceiveLoop(const std::shared_ptr<Session>& reading);
  void ReadFrames(Session& reading);
  // Running, and `candidate` is still the connection's session (not one closed before).
  bool IsCurrent(const Session& candidate) const;
  void ReportError(const std::string& message);
  // Log with the "Network" tag unless the connection is quiet.
  void LogLine(const std::string& message, std::uint32_t level = 0) const;
  std::shared_ptr<TcpConnectionListener> LockListener() const;
  std::string EndpointText() const;

  const std::shared_ptr<PacketFactory> factory;
  const ActivityClock activityClock;  // May be empty.
  const std::chrono::nanoseconds sendStallLimit;
  mutable std::mutex mutex;  // Guards listener, session, endpointHost and endpointPort.
  std::weak_ptr<TcpConnectionListener> listener;
  std::atomic<bool> running{false};
  std::atomic<bool> trusted{false};
  std::atomic<bool> quietLog{false};
  std::atomic<std::int64_t> lastActivity{0};  // Steady-clock nanoseconds.
  // The socket and TLS session while open. Readers and senders work on copies, so the handle
  // outlives Close until the last of them lets go.
  std::shared_ptr<Session> session;
  std::string endpointHost;
  std::uint16_t endpointPort = 0;
  std::mutex receiverMutex;  // Guards receiver; never held while joining.
  std::thread receiver;
  LogFold receivedItems{"Network"};  // The lines of received clipboard items.
};

}  // namespace Quillbay::Network
