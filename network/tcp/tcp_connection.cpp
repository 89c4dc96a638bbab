#include "network/tcp/tcp_connection.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <typeinfo>
#include <vector>

#include "network/addresses/ip_address_text.h"
#include "network/base/join_or_release.h"
#include "network/framing/describe_packet.h"
#include "network/framing/four_cc.h"
#include "network/framing/frame_header.h"
#include "network/framing/growing_read.h"
#include "network/framing/payload_recycler.h"
#include "network/log/log.h"
#include "network/socket/send_progress.h"
#include "network/socket/send_stall_watch.h"
#include "network/socket/socket_compat.h"
#include "network/socket/socket_peer_name.h"
#include "network/socket/winsock_helpers.h"
#include "network/tls/tls_socket.h"

namespace Quillbay::Network {
namespace {

constexpr char kTag[] = "Network";
// The whole TLS handshake's limit. The socket is non-blocking from the start and stays so: no
// socket time-out ever ends a call on it (Windows leaves a socket whose blocking call timed out
// in an indeterminate state). A send that finds no room waits in the TLS layer's slices
// (200 ms, in which a close is seen) for as long as the peer keeps taking data, and fails once
// it has taken nothing for the connection's stall limit (send_stall_watch.h); reads wait without
// limit while the connection is open.
constexpr auto kHandshakeLimit = std::chrono::milliseconds(30'000);
constexpr std::uint32_t kClipboardType = FourCC("CLIP");
// The most payload room a connection keeps between frames. Frames up to this size reuse one
// buffer; larger ones (rare: large images) get their own.
constexpr std::size_t kKeptPayloadBytes = 8 << 20;
// The most data, not yet sent, that the system holds for the connection. Heartbeats queue
// behind a large frame's tail: at 2 Mbit/s Linux's own buffer held 1.1 MiB of it, five
// seconds, which outlasted the peer's heartbeat deadline. 64 KiB is a quarter of a second at
// 2 Mbit/s and keeps a fast link busy.
constexpr std::uint32_t kMaxUnsentBytes = 64 << 10;

// Frames too frequent or too bulky to log one line each.
bool IsUnloggedType(std::uint32_t type) {
  return type == FourCC("PING") || type == FourCC("PONG") || type == FourCC("FMET") ||
         type == FourCC("FDAT") || type == FourCC("FEND");
}

// One candidate address: a non-blocking connect that waits at most `timeoutMs`. Returns the
// connected (still non-blocking) socket, or the invalid one with `lastError` set.
SOCKET TryConnect(const addrinfo& candidate, std::int64_t timeoutMs, std::uint32_t interfaceIndex,
                  int& lastError) {
  const SOCKET socket = ::socket(candidate.ai_family, candidate.ai_socktype, candidate.ai_protocol);
  if (socket == INVALID_SOCKET) {
    lastError = LastSocketError();
    return INVALID_SOCKET;
  }
  const auto fail = [&](int code) {
    lastError = code;
    closesocket(socket);
    return INVALID_SOCKET;
  };
  const std::uint32_t scope =
      interfaceIndex != 0 ? interfaceIndex
                          : reinterpret_cast<const sockaddr_in6*>(candidate.ai_addr)->sin6_scope_id;
  if (scope != 0 && !SetIpv6UnicastInterface(socket, scope)) return fail(LastSocketError());
  SetNonBlocking(socket, true);
  if (connect(socket, candidate.ai_addr, static_cast<int>(candidate.ai_addrlen)) == 0)
    return socket;
  const int code = LastSocketError();
  if (code != WSAEWOULDBLOCK && code != WSAEINPROGRESS && code != WSAEINVAL) return fail(code);
  // Windows reports a refused connect through the exception set only; WaitForSocket watches
  // it, so "refused" is not mistaken for a time-out.
  switch (WaitForSocket(socket, true, timeoutMs)) {
    case SocketWait::kTimedOut:
      return fail(WSAETIMEDOUT);
    case SocketWait::kFailed:
      return fail(LastSocketError());
    case SocketWait::kReady:
      break;
  }
  int socketError = 0;
  if (!TakeSocketError(socket, socketError)) return fail(LastSocketError());
  if (socketError != 0) return fail(socketError);
  return socket;
}

}  // namespace

struct TcpConnection::Session {
  Session(SocketHandle socket, std::unique_ptr<TlsSocket> tls)
      : socket(socket), tls(std::move(tls)) {}
  ~Session() {
    // The TLS session's threads use the socket until they are joined.
    tls.reset();
    closesocket(socket);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const SocketHandle socket;       // Owned; closed when the last holder lets go.
  std::unique_ptr<TlsSocket> tls;  // Never null until the destructor.
  std::atomic<bool> sendBroken{false};
  // Set when the connection lets go of the session (Close, or the end of the receive loop):
  // its read-ahead then stops, within one wait slice where the shutdown did not wake it.
  std::atomic<bool> over{false};
};

TcpConnection::TcpConnection(std::shared_ptr<PacketFactory> factory, ActivityClock clock,
                             std::chrono::nanoseconds sendStallLimit)
    : factory(factory ? std::move(factory) : std::make_shared<PacketFactory>()),
      activityClock(std::move(clock)),
      sendStallLimit(sendStallLimit) {}

TcpConnection::~TcpConnection() { Close(); }

void TcpConnection::SetListener(std::shared_ptr<TcpConnectionListener> newListener) {
  std::lock_guard lock(mutex);
  listener = newListener;
}

bool TcpConnection::Connect(const std::string& host, std::uint16_t port, std::int64_t timeoutMs,
                            std::uint32_t interfaceIndex) {
  Close();
  LogLine("tcp connect requested endpoint=" + FormatEndpoint(host, port) + " timeoutMs=" +
          std::to_string(timeoutMs) + " interfaceIndex=" + std::to_string(interfaceIndex));
  if (!EnsureWinsock()) {
    ReportError("Winsock startup failed");
    return false;
  }
  {
    std::lock_guard lock(mutex);
    endpointHost = host;
    endpointPort = port;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
  if (resolved != 0) {
    ReportError("Failed to resolve IPv6 TCP address: " + FormatAddressInfoError(resolved));
    return false;
  }
  SOCKET socket = INVALID_SOCKET;
  int lastError = 0;
  for (const addrinfo* candidate = addresses; candidate != nullptr && socket == INVALID_SOCKET;
       candidate = candidate->ai_next) {
    socket = TryConnect(*candidate, timeoutMs, interfaceIndex, lastError);
  }
  freeaddrinfo(addresses);
  if (socket == INVALID_SOCKET) {
    ReportError(FormatWinsockError("Failed to connect IPv6 TCP socket", lastError));
    return false;
  }
  LogLine("tcp connect candidate succeeded endpoint=" + FormatEndpoint(host, port));

  std::string peerHost = host;
  std::uint16_t peerPort = port;
  ReadPeerName(socket, peerHost, peerPort);
  LogLine("tcp connect established endpoint=" + FormatEndpoint(peerHost, peerPort));
  if (!Start(socket, peerHost, peerPort, false)) {
    CloseSocket(socket);
    return false;
  }
  return true;
}

bool TcpConnection::Start(SocketHandle socket, const std::string& host, std::uint16_t port,
                          bool isServer) {
  if (socket == INVALID_SOCKET) return false;
  Close();
  lastActivity = 0;
  trusted = false;
  {
    // Known before the handshake, so that a failure report names the peer.
    std::lock_guard lock(mutex);
    endpointHost = host;
    endpointPort = port;
  }
  if (!EnsureWinsock()) {
    ReportError("Winsock startup failed");
    return false;
  }
  if (!SetNonBlocking(socket, true)) {
    ReportError(FormatWinsockError("Failed to make the socket non-blocking", LastSocketError()));
    return false;
  }
  // Without it the connection still works, with a slow link's heartbeats later.
  if (!LimitUnsentBytes(socket, kMaxUnsentBytes)) {
    LogLine(FormatWinsockError("tcp unsent limit not set", LastSocketError()));
  }
  auto tls = std::make_unique<TlsSocket>();
  std::string error;
  const auto handshakeDeadline = std::chrono::steady_clock::now() + kHandshakeLimit;
  const auto inTime = [&] { return std::chrono::steady_clock::now() < handshakeDeadline; };
  if (!tls->Handshake(socket, isServer, error, inTime)) {
    if (error.empty()) return false;
    LogLine("TLS handshake rejected endpoint=" + FormatEndpoint(host, port) + " reason=\"" + error +
            "\"");
    ReportError("TLS handshake failed: " + error);
    return false;
  }
  auto started = std::make_shared<Session>(socket, std::move(tls));
  {
    std::lock_guard lock(mutex);
    session = std::move(started);
    running = true;
  }
  LogLine(std::string("TLS 1.2 connection started role=") + (isServer ? "server" : "client") +
          " endpoint=" + FormatEndpoint(host, port));
  if (auto current = LockListener()) current->OnConnected(*this);
  return true;
}

bool TcpConnection::BeginReceiving() {
  std::shared_ptr<Session> current;
  {
    std::lock_guard lock(mutex);
    if (!running || !session) return false;
    current = session;
  }
  std::lock_guard threadLock(receiverMutex);
  if (receiver.joinable()) return false;
  // Bulk frames (large images, file data) cost each end about as much in sealing or opening as
  // in the socket's I/O: the two then run side by side.
  current->tls->PipelineRecords([reading = current.get()] { return !reading->over; });
  // The thread's strong reference keeps the connection alive for the whole loop. It is taken
  // here, not on the thread: an owner that lets go at once must not race the thread's start.
  receiver = std::thread([self = shared_from_this(), current] { self->ReceiveLoop(current); });
  return true;
}

void TcpConnection::Close() {
  bool wasOpen = false;
  std::string host;
  std::uint16_t port = 0;
  std::shared_ptr<Session> taken;
  {
    std::lock_guard lock(mutex);
    wasOpen = running || session;
    host = endpointHost;
    port = endpointPort;
    running = false;
    taken = std::move(session);
  }
  // Wakes a blocked reader, which then sees running false and reports nothing; the handle
  // stays open until the reader and any sender still inside a call let go of the session.
  if (taken) {
    taken->over = true;
    ShutdownSocket(taken->socket);
  }
  taken.reset();
  std::thread toJoin;
  {
    std::lock_guard threadLock(receiverMutex);
    toJoin = std::move(receiver);
  }
  // A listener may close its own connection from OnPacket, on the receive thread.
  JoinOrRelease(toJoin);
  if (wasOpen) LogLine("tcp connection closed endpoint=" + FormatEndpoint(host, port));
}

bool TcpConnection::Send(const Packet& packet) {
  std::vector<std::uint8_t> serialized;
  return SendFrame(packet.Type(), PayloadOf(packet, serialized));
}

bool TcpConnection::SendFrame(std::uint32_t type, std::span<const std::uint8_t> payload) {
  const std::optional<std::uint32_t> length = FrameLengthFor(payload.size());
  if (!length) return false;
  // The header is made apart and the payload encrypted where it lies: the frame is never
  // copied whole.
  const auto header = EncodeFrameHeader(*length, type);
  return SendParts(header, payload, type == kClipboardType && *length <= kMaxFrameLength);
}

bool TcpConnection::SendRaw(const std::uint8_t* data, std::size_t size, bool trackActivity) {
  if (data == nullptr || size == 0) return false;
  return SendParts({}, {data, size}, trackActivity);
}

bool TcpConnection::SendParts(std::span<const std::uint8_t> head,
                              std::span<const std::uint8_t> body, bool trackActivity) {
  std::shared_ptr<Session> current;
  {
    std::lock_guard lock(mutex);
    current = session;
  }
  if (!current || current->sendBroken) return false;
  std::string error;
  const std::function<void()> touch = [this] { TouchActivity(); };
  // What the system says the peer took, and what the socket accepted from us: either grows
  // only while the peer takes data, and the second is all there is where the first is not.
  const TlsSocket& tls = *current->tls;
  const SocketHandle socket = current->socket;
  SendStallWatch watch(sendStallLimit, [&tls, socket] {
    return DeliveryProgress(socket).value_or(0) + tls.AcceptedBytes();
  });
  const std::function<bool()> keepWaiting = [&watch] { return watch.KeepWaiting(); };
  if (current->tls->Send(head, body, error, keepWaiting, trackActivity ? touch : nullptr)) {
    return true;
  }
  const bool firstFailure = !current->sendBroken.exchange(true);
  bool stillRunning;
  {
    std::lock_guard lock(mutex);
    stillRunning = running && session == current;
  }
  // A send that fails because the connection was closed, locally or by the peer's close seen
  // on the receive side, is not an error of its own.
  if (firstFailure && stillRunning && !error.empty()) ReportError(error);
  return false;
}

bool TcpConnection::IsOpen() const {
  std::lock_guard lock(mutex);
  return running && session;
}

std::chrono::steady_clock::time_point TcpConnection::LastActivity() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(lastActivity.load())));
}

void TcpConnection::TouchActivity() {
  const std::chrono::steady_clock::time_point at =
      activityClock ? activityClock() : std::chrono::steady_clock::now();
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  std::int64_t seen = lastActivity.load();
  while (seen < now && !lastActivity.compare_exchange_weak(seen, now)) {
  }
}

std::string TcpConnection::EndpointHost() const {
  std::lock_guard lock(mutex);
  return endpointHost;
}

std::uint16_t TcpConnection::EndpointPort() const {
  std::lock_guard lock(mutex);
  return endpointPort;
}

Sha256Digest TcpConnection::PeerPublicKeySha256() const {
  std::lock_guard lock(mutex);
  return session ? session->tls->PeerPublicKeySha256() : Sha256Digest{};
}

Sha256Digest TcpConnection::LocalPublicKeySha256() const {
  std::lock_guard lock(mutex);
  return session ? session->tls->LocalPublicKeySha256() : Sha256Digest{};
}

bool TcpConnection::ReadExact(Session& reading, std::uint8_t* buffer, std::size_t size,
                              const std::function<void()>& onActivity) {
  if (size == 0) return true;
  if (!running) return false;
  std::string error;
  const auto open = [&] { return IsCurrent(reading); };
  if (reading.tls->Receive(buffer, size, error, open, onActivity)) return true;
  if (!error.empty() && IsCurrent(reading)) ReportError(error);
  return false;
}

bool TcpConnection::IsCurrent(const Session& candidate) const {
  std::lock_guard lock(mutex);
  return running && session.get() == &candidate;
}

void TcpConnection::ReadFrames(Session& reading) {
  const std::function<void()> touch = [this] { TouchActivity(); };
  // The connection's payload buffer comes from here, goes to the packet by move and returns
  // when the packet goes. Small payloads get buffers of their own, which the heap serves
  // cheaply, so that the kept one waits for the next large frame.
  const auto recycler = std::make_shared<PayloadRecycler>(kKeptPayloadBytes);
  std::size_t provenBytes = 0;  // The largest payload this peer has delivered whole.
  while (IsCurrent(reading)) {
    std::uint8_t headerBytes[kFrameHeaderSize];
    if (!ReadExact(reading, headerBytes, sizeof headerBytes, nullptr)) return;
    FrameHeader header;
    if (!ParseFrameHeader(headerBytes, sizeof headerBytes, header)) {
      ReportError("Invalid packet header received over IPv6 TCP");
      return;
    }
    // Checked before any payload byte is read or any room is made for it. A peer nobody has
    // vouched for yet gets the small limits: eight strangers each sending a frame of the
    // largest size would otherwise hold a gigabyte between them.
    if (header.length > factory->MaxFrameLength(header.type)) {
      ReportError("Packet exceeds type-specific frame limit");
      return;
    }
    if (!trusted && header.length > factory->MaxFrameLengthBeforeTrust(header.type)) {
      ReportError("Packet exceeds type-specific frame limit before trust");
      return;
    }
    const std::size_t size = header.length - kFrameHeaderSize;
    const bool tracked = header.type == kClipboardType;
    std::vector<std::uint8_t> payload;
    if (size > kFirstGrowingReadBytes) payload = recycler->Take();
    const bool read = ReadGrowing(
        size, payload,
        [&](std::uint8_t* data, std::size_t count) {
          return ReadExact(reading, data, count, tracked ? touch : nullptr);
        },
        provenBytes);
    if (!read) return;
    provenBytes = std::max(provenBytes, size);
    if (!IsUnloggedType(header.type)) {
      std::string line = "received " + DescribePacket(header.type, payload.data(), payload.size()) +
                         " endpoint=" + EndpointText();
      if (!tracked) {
        LogLine(line);
      } else if (!quietLog) {
        // One a clipboard item: a peer that copies all day would fill the day's log.
        receivedItems.Log("received packet=CLIP endpoint=" + EndpointText(), line);
      }
    }
    std::unique_ptr<Packet> packet = factory->Create(header.type, std::move(payload));
    if (packet && typeid(*packet) == typeid(RawPacket)) {
      static_cast<RawPacket&>(*packet).ReturnPayloadTo(recycler);
    }
    // A packet that only read the bytes left the buffer here.
    recycler->Give(std::move(payload));
    if (!packet) {
      ReportError("Packet factory rejected packet type " + std::to_string(header.type));
      return;
    }
    if (auto current = LockListener()) current->OnPacket(*this, std::move(packet));
  }
}

void TcpConnection::ReceiveLoop(const std::shared_ptr<Session>& reading) {
  LogLine("tcp receive thread started endpoint=" + EndpointText());
  // Nothing may escape the thread: an exception (out of memory, a throwing listener) ends
  // this connection the way a read failure does.
  std::string failure;
  try {
    ReadFrames(*reading);
  } catch (const std::exception& exception) {
    failure = std::string("Receive thread failed: ") + exception.what();
  } catch (...) {
    failure = "Receive thread failed: unknown exception";
  }
  if (!failure.empty() && IsCurrent(*reading)) {
    try {
      ReportError(failure);
    } catch (...) {
      // The listener threw again; the line is logged and the connection ends all the same.
    }
  }
  bool wasRunning = false;
  std::shared_ptr<Session> taken;
  {
    std::lock_guard lock(mutex);
    if (session == reading) {
      wasRunning = running.exchange(false);
      taken = std::move(session);
    }
  }
  reading->over = true;
  taken.reset();
  if (wasRunning) {
    if (auto current = LockListener()) {
      try {
        current->OnDisconnected(*this);
      } catch (...) {
        LogLine("tcp disconnect listener failed endpoint=" + EndpointText(), kLogError);
      }
    }
  }
  LogLine("tcp receive thread stopped endpoint=" + EndpointText());
}

void TcpConnection::Trust() {
  trusted = true;
  quietLog = false;
}

void TcpConnection::LogLine(const std::string& message, std::uint32_t level) const {
  if (!quietLog) Log(kTag, message, level);
}

void TcpConnection::ReportError(const std::string& message) {
  LogLine("tcp connection error endpoint=" + EndpointText() + " message=\"" + message + "\"",
          kLogError);
  if (auto current = LockListener()) current->OnError(*this, message);
}

std::shared_ptr<TcpConnectionListener> TcpConnection::LockListener() const {
  std::lock_guard lock(mutex);
  return listener.lock();
}

std::string TcpConnection::EndpointText() const {
  std::lock_guard lock(mutex);
  return FormatEndpoint(endpointHost, endpointPort);
}

}  // namespace Quillbay::Network
