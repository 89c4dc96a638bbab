#include "components/files/channel/file_transfer_channel.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "components/files/channel/file_channel_steps.h"
#include "components/files/protocol/file_transfer_log.h"
#include "network/framing/describe_packet.h"
#include "network/framing/frame_header.h"
#include "network/socket/socket_compat.h"
#include "network/socket/socket_peer_name.h"
#include "network/socket/winsock_helpers.h"
#include "network/tls/tls_socket.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = FileTransferChannel::Clock;
using Network::SocketHandle;

// One select wait while accepting or while a connect completes.
constexpr std::int64_t kSelectWaitMs = 50;
constexpr int kListenBacklog = 4;

Result<void> StartWinsock() {
  const int result = Network::WinsockStartupResult();
  if (result != 0) {
    return Error(ErrorCode::kFailed, "Winsock startup failed error=" + std::to_string(result));
  }
  return {};
}

sockaddr_in6 SocketAddress(const ChannelEndpoint& endpoint, std::uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  std::memcpy(&address.sin6_addr, endpoint.address.data(), endpoint.address.size());
  address.sin6_scope_id = endpoint.scopeId;
  return address;
}

// One wait of at most kSelectWaitMs for the socket to be readable (accept) or writable
// (connect), after the cancel and deadline test: true when it is ready.
Result<bool> SelectWait(SocketHandle socket, bool forWrite, const std::atomic<bool>& cancel,
                        Clock::time_point deadline) {
  Result<void> open = CheckChannelWait(cancel, deadline, Clock::now());
  if (open.error) return std::move(*open.error);
  switch (Network::WaitForSocket(socket, forWrite, kSelectWaitMs)) {
    case Network::SocketWait::kReady:
      return true;
    case Network::SocketWait::kTimedOut:
      return false;
    case Network::SocketWait::kFailed:
      break;
  }
  return SocketFailure("file socket select failed", Network::LastSocketError());
}

bool IsZeroKey(const Sha256Digest& key) {
  return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

// The TLS handshake on the connected socket, which stays non-blocking for the channel's life: no
// socket time-out ever ends a call here (on Windows a socket whose blocking call timed out must
// not be used again). The TLS layer waits in slices of at most 200 ms; between them the cancel
// flag and the operation limit are looked at.
Result<void> Handshake(Network::TlsSocket& tls, SocketHandle socket, bool isServer,
                       const std::atomic<bool>& cancel, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  const auto keepGoing = [&] { return !cancel.load() && Clock::now() < deadline; };
  std::string tlsError;
  if (tls.Handshake(socket, isServer, tlsError, keepGoing)) return {};
  Result<void> cancelled = CheckCancelled(cancel);
  if (cancelled.error) return cancelled;
  return Error(ErrorCode::kFailed, std::string(isServer ? "file TLS server handshake failed: "
                                                        : "file TLS client handshake failed: ") +
                                       tlsError);
}

Result<void> CheckIdentity(const Network::TlsSocket& tls, const Sha256Digest& expectedKey) {
  // An all-zero key means the caller has no key to hold the peer to.
  if (!IsZeroKey(expectedKey) && tls.PeerPublicKeySha256() != expectedKey) {
    return Error(ErrorCode::kProtocolViolation, "file TLS identity does not match control channel");
  }
  return {};
}

// The error of a failed TLS send or receive: cancellation and the deadline first, since a
// refused keep-going test is what ended the wait; else the TLS layer's own text.
Error TlsFailure(const std::atomic<bool>& cancel, Clock::time_point deadline,
                 const std::string& tlsError) {
  Result<void> open = CheckChannelWait(cancel, deadline, Clock::now());
  if (open.error) return std::move(*open.error);
  // The TLS layer reports a connection closed under it with no text.
  return Error(ErrorCode::kFailed, tlsError.empty() ? "file TLS channel closed" : tlsError);
}

}  // namespace

struct FileTransferChannel::Impl {
  explicit Impl(std::chrono::milliseconds operationLimit) : operationLimit(operationLimit) {}
  ~Impl() { Network::CloseSocket(socket); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The listening socket, or the connected one; INVALID_SOCKET when none.
  SocketHandle socket = INVALID_SOCKET;
  std::unique_ptr<Network::TlsSocket> tls;  // Over `socket`; empty until a handshake starts.
  std::function<void()> activityCallback;   // May be empty.
  const std::chrono::milliseconds operationLimit;
  // Seals and sends `head` then `body` within the operation limit.
  Result<void> Write(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body,
                     const std::atomic<bool>& cancel) {
    if (!tls) return Error(ErrorCode::kFailed, "file TLS channel unavailable");
    const Clock::time_point sendDeadline = Clock::now() + operationLimit;
    const auto keepGoing = [&] { return !cancel.load() && Clock::now() < sendDeadline; };
    std::string tlsError;
    if (!tls->Send(head, body, tlsError, keepGoing, activityCallback)) {
      return TlsFailure(cancel, sendDeadline, tlsError);
    }
    return {};
  }

  // Appends the frame of `packet` to `pending`.
  Result<void> AppendFrame(const FileTransferPacket& packet) {
    if (!FileTransferPacket::Encode(packet, sendPayload, sendCheck)) {
      return Error(ErrorCode::kProtocolViolation, "invalid outbound file packet");
    }
    const auto header = Network::EncodeFrameHeader(
        static_cast<std::uint32_t>(sendPayload.size() + Network::kFrameHeaderSize), packet.type);
    pending.insert(pending.end(), header.begin(), header.end());
    pending.insert(pending.end(), sendPayload.begin(), sendPayload.end());
    return {};
  }

  // Appends an FDAT frame up to its data to `pending`.
  Result<void> AppendDataHead(const FileTransferPacket& ids, std::uint32_t entry,
                              std::uint64_t offset, std::size_t length) {
    const std::size_t frameLength =
        Network::kFrameHeaderSize + FileTransferPacket::kDataHeadBytes + length;
    const auto header = Network::EncodeFrameHeader(static_cast<std::uint32_t>(frameLength),
                                                   FileTransferType::kData);
    const std::size_t before = pending.size();
    pending.insert(pending.end(), header.begin(), header.end());
    if (!FileTransferPacket::AppendDataHead(ids, entry, offset, length, pending)) {
      pending.resize(before);
      return Error(ErrorCode::kProtocolViolation, "invalid outbound file packet");
    }
    return {};
  }

  // Sends `pending` and then `body` in one write, and empties `pending`.
  Result<void> WritePending(std::span<const std::uint8_t> body, const std::atomic<bool>& cancel) {
    Result<void> written = Write(pending, body, cancel);
    pending.clear();
    return written;
  }

  // The next frame's payload into `payload`, whose memory is kept; its type. Each piece of the
  // frame (its header, then its payload) must arrive within the operation limit and before
  // `deadline`, so a peer that stalls mid-frame is given up on even when the caller would wait
  // longer.
  Result<std::uint32_t> ReadFrame(std::vector<std::uint8_t>& payload,
                                  const std::atomic<bool>& cancel, Clock::time_point deadline) {
    Result<void> open = CheckChannelWait(cancel, deadline, Clock::now());
    if (open.error) return std::move(*open.error);
    if (!tls) return Error(ErrorCode::kFailed, "file TLS channel unavailable");
    Clock::time_point readDeadline = std::min(Clock::now() + operationLimit, deadline);
    const auto keepGoing = [&] { return !cancel.load() && Clock::now() < readDeadline; };
    const auto readExact = [&](std::uint8_t* out, std::size_t size) -> Result<void> {
      std::string tlsError;
      if (!tls->Receive(out, size, tlsError, keepGoing, activityCallback)) {
        return TlsFailure(cancel, readDeadline, tlsError);
      }
      readDeadline = std::min(Clock::now() + operationLimit, deadline);
      return {};
    };

    std::uint8_t headerBytes[Network::kFrameHeaderSize];
    Result<void> read = readExact(headerBytes, sizeof headerBytes);
    if (read.error) return std::move(*read.error);
    // Checked before anything else is read or allocated: the length bounds the payload buffer.
    Result<FileFrameHeader> header = CheckFileFrameHeader(headerBytes);
    if (header.error) return std::move(*header.error);
    payload.resize(header.value->length - Network::kFrameHeaderSize);
    read = readExact(payload.data(), payload.size());
    if (read.error) return std::move(*read.error);
    return header.value->type;
  }

  // The error, and the log line, for a payload the codec refused.
  static Error Rejected(std::uint32_t type, const std::vector<std::uint8_t>& payload,
                        const std::string& reason) {
    const std::string text = RejectedPacketText(type, payload, reason);
    LogFileTransfer("rejected " + text, Network::kLogError);
    return Error(ErrorCode::kProtocolViolation, "invalid file packet: " + text);
  }

  // The "received" line of a packet, for the few types that are not too many to log one
  // line each.
  void LogReceived(std::uint32_t type, const std::vector<std::uint8_t>& payload) const {
    if (type == FileTransferType::kMetadata || type == FileTransferType::kData ||
        type == FileTransferType::kEnd) {
      return;
    }
    std::string host;
    std::uint16_t port = 0;
    const bool named = Network::ReadPeerName(socket, host, port);
    LogFileTransfer("received " + Network::DescribePacket(type, payload.data(), payload.size()) +
                    " endpoint=[" + host + "]:" + (named ? std::to_string(port) : std::string()));
  }

  // The last payload sent (with the decoder's check of it) and the last payload received, kept
  // for the next: a transfer's chunks then take no fresh memory each, which costs more than
  // the copy itself (fresh pages from the system, faulted in one by one).
  std::vector<std::uint8_t> sendPayload;
  FileTransferPacket sendCheck;
  std::vector<std::uint8_t> receivedPayload;
  // Whole frames not yet sent, in order; never more than kFileChannelCoalesceBytes plus one
  // frame.
  std::vector<std::uint8_t> pending;
};

FileTransferChannel::FileTransferChannel() : FileTransferChannel(kFileChannelOperationLimit) {}

FileTransferChannel::FileTransferChannel(std::chrono::milliseconds operationLimit)
    : impl(std::make_unique<Impl>(operationLimit)) {}

FileTransferChannel::~FileTransferChannel() = default;

FileTransferChannel::FileTransferChannel(FileTransferChannel&& other) noexcept = default;

FileTransferChannel& FileTransferChannel::operator=(FileTransferChannel&& other) noexcept {
  if (this == &other) return *this;
  // The other's state is taken before what this channel held is closed.
  std::unique_ptr<Impl> held = std::exchange(impl, std::move(other.impl));
  held.reset();
  return *this;
}

Result<std::uint16_t> FileTransferChannel::Listen() {
  Result<void> started = StartWinsock();
  if (started.error) return std::move(*started.error);
  Network::CloseSocket(std::exchange(impl->socket, INVALID_SOCKET));
  impl->tls.reset();
  impl->socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (impl->socket == INVALID_SOCKET) {
    return SocketFailure("file listener socket failed", Network::LastSocketError());
  }
  const int on = 1;
  setsockopt(impl->socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
             sizeof on);
  Network::SetExclusiveAddressUse(impl->socket);

  const sockaddr_in6 any = SocketAddress(ChannelEndpoint{}, 0);
  if (bind(impl->socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
      listen(impl->socket, kListenBacklog) != 0) {
    return SocketFailure("file listener bind failed", Network::LastSocketError());
  }
  sockaddr_in6 bound{};
  socklen_t length = sizeof bound;
  if (getsockname(impl->socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return SocketFailure("file listener port failed", Network::LastSocketError());
  }
  if (!Network::SetNonBlocking(impl->socket, true)) {
    return SocketFailure("nonblocking socket failed", Network::LastSocketError());
  }
  return static_cast<std::uint16_t>(ntohs(bound.sin6_port));
}

Result<FileTransferChannel> FileTransferChannel::Accept(const std::string& peerHost,
                                                        const std::atomic<bool>& cancel,
                                                        Clock::time_point deadline,
                                                        const Sha256Digest& expectedKey) {
  Result<ChannelEndpoint> expected = ParseChannelEndpoint(peerHost);
  if (expected.error) return std::move(*expected.error);

  FileTransferChannel accepted(impl->operationLimit);
  for (;;) {
    Result<bool> ready = SelectWait(impl->socket, false, cancel, deadline);
    if (ready.error) return std::move(*ready.error);
    if (!*ready.value) continue;
    sockaddr_in6 from{};
    socklen_t length = sizeof from;
    const SOCKET socket = accept(impl->socket, reinterpret_cast<sockaddr*>(&from), &length);
    if (socket == INVALID_SOCKET) {
      const int error = Network::LastSocketError();
      if (error == WSAEWOULDBLOCK) continue;
      return SocketFailure("file accept failed", error);
    }
    FileTransferChannel candidate(impl->operationLimit);
    candidate.impl->socket = socket;
    // The port is not compared: the peer picks its own. Anyone else is closed at once, unheard.
    if (from.sin6_family == AF_INET6 &&
        std::memcmp(&from.sin6_addr, expected.value->address.data(), 16) == 0 &&
        (expected.value->scopeId == 0 || from.sin6_scope_id == expected.value->scopeId)) {
      accepted = std::move(candidate);
      break;
    }
  }

  Impl& channel = *accepted.impl;
  // Set explicitly: POSIX gives an accepted socket no flags of the listener's.
  if (!Network::SetNonBlocking(channel.socket, true)) {
    return SocketFailure("nonblocking socket failed", Network::LastSocketError());
  }
  channel.tls = std::make_unique<Network::TlsSocket>();
  Result<void> handshake =
      Handshake(*channel.tls, channel.socket, true, cancel, channel.operationLimit);
  if (handshake.error) return std::move(*handshake.error);
  Result<void> identity = CheckIdentity(*channel.tls, expectedKey);
  if (identity.error) return std::move(*identity.error);
  LogFileTransfer("TLS 1.2 file channel connected role=server peer=[" + peerHost + "]");
  return accepted;
}

Result<void> FileTransferChannel::Connect(const std::string& peerHost, std::uint16_t port,
                                          const std::atomic<bool>& cancel,
                                          const Sha256Digest& expectedKey) {
  Result<void> started = StartWinsock();
  if (started.error) return started;
  Result<ChannelEndpoint> endpoint = ParseChannelEndpoint(peerHost);
  if (endpoint.error) return std::move(*endpoint.error);

  Network::CloseSocket(std::exchange(impl->socket, INVALID_SOCKET));
  impl->tls.reset();
  impl->socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  if (impl->socket == INVALID_SOCKET) {
    return SocketFailure("file connect socket failed", Network::LastSocketError());
  }
  if (!Network::SetNonBlocking(impl->socket, true)) {
    return SocketFailure("nonblocking socket failed", Network::LastSocketError());
  }
  const sockaddr_in6 address = SocketAddress(*endpoint.value, port);
  if (connect(impl->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = Network::LastSocketError();
    // Winsock says a non-blocking connect is under way with WSAEWOULDBLOCK, POSIX with
    // EINPROGRESS.
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
      return SocketFailure("file connect failed", error);
    }
  }
  const Clock::time_point connectDeadline = Clock::now() + impl->operationLimit;
  for (;;) {
    Result<bool> ready = SelectWait(impl->socket, true, cancel, connectDeadline);
    if (ready.error) return std::move(*ready.error);
    if (*ready.value) break;
  }
  int connectError = 0;
  if (!Network::TakeSocketError(impl->socket, connectError)) {
    connectError = Network::LastSocketError();
  }
  if (connectError != 0) {
    return Error(ErrorCode::kFailed, "file connect refused error=" + std::to_string(connectError));
  }

  impl->tls = std::make_unique<Network::TlsSocket>();
  Result<void> handshake = Handshake(*impl->tls, impl->socket, false, cancel, impl->operationLimit);
  if (handshake.error) return handshake;
  Result<void> identity = CheckIdentity(*impl->tls, expectedKey);
  if (identity.error) return identity;
  LogFileTransfer("TLS 1.2 file channel connected role=client peer=[" + peerHost +
                  "]:" + std::to_string(port));
  return {};
}

void FileTransferChannel::SetCallback(std::function<void()> activity) {
  impl->activityCallback = std::move(activity);
}

Result<void> FileTransferChannel::Send(const FileTransferPacket& packet,
                                       const std::atomic<bool>& cancel) {
  Result<void> open = CheckCancelled(cancel);
  if (open.error) return open;
  Result<void> framed = impl->AppendFrame(packet);
  if (framed.error) return framed;
  return impl->WritePending({}, cancel);
}

Result<void> FileTransferChannel::SendData(const FileTransferPacket& ids, std::uint32_t entry,
                                           std::uint64_t offset, std::span<const std::uint8_t> data,
                                           const std::atomic<bool>& cancel) {
  Result<void> open = CheckCancelled(cancel);
  if (open.error) return open;
  Result<void> framed = impl->AppendDataHead(ids, entry, offset, data.size());
  if (framed.error) return framed;
  return impl->WritePending(data, cancel);
}

Result<void> FileTransferChannel::SendBuffered(const FileTransferPacket& packet,
                                               const std::atomic<bool>& cancel) {
  Result<void> open = CheckCancelled(cancel);
  if (open.error) return open;
  Result<void> framed = impl->AppendFrame(packet);
  if (framed.error) return framed;
  if (impl->pending.size() < kFileChannelCoalesceBytes) return {};
  return impl->WritePending({}, cancel);
}

Result<void> FileTransferChannel::SendDataBuffered(const FileTransferPacket& ids,
                                                   std::uint32_t entry, std::uint64_t offset,
                                                   std::span<const std::uint8_t> data,
                                                   const std::atomic<bool>& cancel) {
  Result<void> open = CheckCancelled(cancel);
  if (open.error) return open;
  Result<void> framed = impl->AppendDataHead(ids, entry, offset, data.size());
  if (framed.error) return framed;
  impl->pending.insert(impl->pending.end(), data.begin(), data.end());
  if (impl->pending.size() < kFileChannelCoalesceBytes) return {};
  return impl->WritePending({}, cancel);
}

Result<void> FileTransferChannel::Flush(const std::atomic<bool>& cancel) {
  if (impl->pending.empty()) return {};
  Result<void> open = CheckCancelled(cancel);
  if (open.error) return open;
  return impl->WritePending({}, cancel);
}

Result<FileTransferPacket> FileTransferChannel::Receive(const std::atomic<bool>& cancel,
                                                        Clock::time_point deadline) {
  Result<std::uint32_t> type = impl->ReadFrame(impl->receivedPayload, cancel, deadline);
  if (type.error) return std::move(*type.error);
  std::string reason;
  std::optional<FileTransferPacket> packet =
      FileTransferPacket::Decode(*type.value, impl->receivedPayload, &reason);
  if (!packet) return impl->Rejected(*type.value, impl->receivedPayload, reason);
  impl->LogReceived(*type.value, impl->receivedPayload);
  return std::move(*packet);
}

Result<void> FileTransferChannel::ReceiveInto(ReceivedFrame& frame, const std::atomic<bool>& cancel,
                                              Clock::time_point deadline) {
  Result<std::uint32_t> type = impl->ReadFrame(frame.payload, cancel, deadline);
  if (type.error) return std::move(*type.error);
  const char* failure =
      FileTransferPacket::CheckPayloadInPlace(*type.value, frame.payload, frame.packet, frame.data);
  if (failure != nullptr) return impl->Rejected(*type.value, frame.payload, failure);
  impl->LogReceived(*type.value, frame.payload);
  return {};
}

}  // namespace Quillbay::Components::Files
