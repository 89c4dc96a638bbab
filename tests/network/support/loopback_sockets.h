#pragma once
// Real TCP sockets over the IPv6 loopback for tests of socket code, on both builds.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network::Testing {

// Closes its socket when it goes.
class ScopedSocket {
 public:
  ScopedSocket() = default;
  explicit ScopedSocket(SocketHandle handle) : handle(handle) {}
  ScopedSocket(ScopedSocket&& other) noexcept : handle(other.handle) {
    other.handle = kInvalidSocketHandle;
  }
  ScopedSocket& operator=(ScopedSocket&& other) noexcept;
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  ~ScopedSocket() { Close(); }

  SocketHandle Get() const { return handle; }
  // Gives the socket up to a new owner.
  SocketHandle Release() {
    const SocketHandle released = handle;
    handle = kInvalidSocketHandle;
    return released;
  }
  bool Valid() const { return handle != kInvalidSocketHandle; }
  void Close();

 private:
  SocketHandle handle = kInvalidSocketHandle;
};

// A listening socket on [::1] (or [::] when `anyAddress`) with a system-chosen port.
class Listener {
 public:
  explicit Listener(int backlog = 16, bool anyAddress = false);
  std::uint16_t Port() const { return port; }
  SocketHandle Get() const { return socket.Get(); }
  // Waits up to 10 s for a connection; an invalid socket when none came.
  ScopedSocket Accept() const;

 private:
  ScopedSocket socket;
  std::uint16_t port = 0;
};

// A listener whose own thread accepts `connections` connections, one after the other, and
// hands each accepted socket to `answer`, closing it afterwards. The destructor waits for the
// thread, which gives up on a connection that has not come within 10 s.
class AnsweringListener {
 public:
  using Answer = std::function<void(SocketHandle)>;
  AnsweringListener(int connections, Answer answer, bool anyAddress = false);
  ~AnsweringListener();
  AnsweringListener(const AnsweringListener&) = delete;
  AnsweringListener& operator=(const AnsweringListener&) = delete;

  std::uint16_t Port() const { return listener.Port(); }

 private:
  Listener listener;
  std::thread thread;
};

// A blocking connect to [address]:port; an invalid socket on failure.
ScopedSocket Connect(std::uint16_t port, const std::string& address = "::1");

struct SocketPair {
  ScopedSocket client;
  ScopedSocket server;
};
SocketPair ConnectedPair();

// A loopback port on which nothing listens (bound once, then released).
std::uint16_t UnusedPort();

void ShutdownSend(SocketHandle socket);

// Everything the peer sends until it closes, waiting at most 10 s in all.
std::vector<std::uint8_t> ReceiveUntilClosed(SocketHandle socket);

// Reads (and drops) what the peer sends until it closes or resets the connection; false when
// it has not within 10 s in all.
bool PeerCloses(SocketHandle socket);

// Bytes that have arrived and are not read yet.
std::size_t PendingBytes(SocketHandle socket);

// Waits (bounded, 10 s) until the reader has taken every byte that arrived.
bool WaitUntilDrained(SocketHandle socket);

}  // namespace Quillbay::Network::Testing
