#include "tests/network/support/loopback_sockets.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network::Testing {
namespace {

constexpr std::int64_t kHangGuardMs = 10'000;

sockaddr_in6 LoopbackAddress(std::uint16_t port, const std::string& address) {
  sockaddr_in6 result{};
  result.sin6_family = AF_INET6;
  result.sin6_port = htons(port);
  inet_pton(AF_INET6, address.c_str(), &result.sin6_addr);
  return result;
}

}  // namespace

ScopedSocket& ScopedSocket::operator=(ScopedSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle = other.handle;
    other.handle = kInvalidSocketHandle;
  }
  return *this;
}

void ScopedSocket::Close() {
  if (handle != kInvalidSocketHandle) closesocket(handle);
  handle = kInvalidSocketHandle;
}

Listener::Listener(int backlog, bool anyAddress) {
  EnsureWinsock();
  socket = ScopedSocket(::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in6 address = LoopbackAddress(0, anyAddress ? "::" : "::1");
  if (bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket.Get(), backlog) != 0) {
    socket.Close();
    return;
  }
  socklen_t length = sizeof address;
  getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin6_port);
}

ScopedSocket Listener::Accept() const {
  if (WaitForSocket(socket.Get(), false, kHangGuardMs) != SocketWait::kReady) return {};
  return ScopedSocket(accept(socket.Get(), nullptr, nullptr));
}

AnsweringListener::AnsweringListener(int connections, Answer answer, bool anyAddress)
    : listener(16, anyAddress) {
  thread = std::thread([this, connections, answer = std::move(answer)] {
    for (int i = 0; i < connections; ++i) {
      ScopedSocket accepted = listener.Accept();
      if (!accepted.Valid()) return;
      answer(accepted.Get());
    }
  });
}

AnsweringListener::~AnsweringListener() { thread.join(); }

ScopedSocket Connect(std::uint16_t port, const std::string& address) {
  EnsureWinsock();
  ScopedSocket client(::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
  const sockaddr_in6 target = LoopbackAddress(port, address);
  if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
    return {};
  return client;
}

SocketPair ConnectedPair() {
  const Listener listener;
  SocketPair pair;
  pair.client = Connect(listener.Port());
  if (pair.client.Valid()) pair.server = listener.Accept();
  return pair;
}

std::uint16_t UnusedPort() {
  const Listener listener;
  return listener.Port();
}

void ShutdownSend(SocketHandle socket) { shutdown(socket, SD_SEND); }

std::vector<std::uint8_t> ReceiveUntilClosed(SocketHandle socket) {
  std::vector<std::uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || WaitForSocket(socket, false, left.count()) != SocketWait::kReady)
      break;
    char chunk[512];
    const int received = static_cast<int>(recv(socket, chunk, sizeof chunk, 0));
    if (received < 1) break;
    bytes.insert(bytes.end(), chunk, chunk + received);
  }
  return bytes;
}

bool PeerCloses(SocketHandle socket) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || WaitForSocket(socket, false, left.count()) != SocketWait::kReady) {
      return false;
    }
    char chunk[4096];
    if (recv(socket, chunk, sizeof chunk, 0) < 1) return true;
  }
}

std::size_t PendingBytes(SocketHandle socket) {
  u_long pending = 0;
  return ioctlsocket(socket, FIONREAD, &pending) == 0 ? pending : 0;
}

bool WaitUntilDrained(SocketHandle socket) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
  while (PendingBytes(socket) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace Quillbay::Network::Testing
