#include "tests/network/support/throttled_relay.h"

#include <chrono>
#include <vector>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network::Testing {
namespace {

// The rate is kept in slices of this length.
constexpr std::chrono::milliseconds kSlice{20};

bool SendAll(SocketHandle socket, const char* data, std::size_t size) {
  while (size > 0) {
    const int sent = static_cast<int>(send(socket, data, static_cast<int>(size), MSG_NOSIGNAL));
    if (sent < 1) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

ThrottledRelay::ThrottledRelay(std::uint16_t serverPort) {
  thread = std::thread([this, serverPort] {
    ScopedSocket accepted = listener.Accept();
    ScopedSocket connected = accepted.Valid() ? Connect(serverPort) : ScopedSocket();
    if (!connected.Valid()) return;
    const int small = 64 * 1024;
    setsockopt(connected.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
               sizeof small);
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      client = std::move(accepted);
      server = std::move(connected);
    }
    back = std::thread([this] { Forward(client.Get(), server.Get(), false); });
    Forward(server.Get(), client.Get(), true);
  });
}

ThrottledRelay::~ThrottledRelay() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    ShutdownSocket(client.Get());
    ShutdownSocket(server.Get());
  }
  changed.notify_all();
  thread.join();
  if (back.joinable()) back.join();
}

void ThrottledRelay::Limit(std::size_t bytesPerSecond) {
  std::lock_guard lock(mutex);
  rate = bytesPerSecond;
  passed = 0;
}

void ThrottledRelay::Unlimit() {
  {
    std::lock_guard lock(mutex);
    rate.reset();
  }
  changed.notify_all();
}

std::size_t ThrottledRelay::Passed() const {
  std::lock_guard lock(mutex);
  return passed;
}

void ThrottledRelay::Forward(SocketHandle from, SocketHandle to, bool limited) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    std::size_t room = buffer.size();
    if (limited) {
      std::unique_lock lock(mutex);
      if (rate) {
        // A link's pace, not a wait for a result: one slice's bytes per slice.
        changed.wait_for(lock, kSlice, [&] { return !rate || stopping; });
        if (rate) room = *rate * kSlice.count() / 1000;
      }
      if (stopping) return;
      if (room == 0) continue;
    }
    const int received = static_cast<int>(recv(from, buffer.data(), static_cast<int>(room), 0));
    if (received < 1 || !SendAll(to, buffer.data(), static_cast<std::size_t>(received))) break;
    if (limited) {
      std::lock_guard lock(mutex);
      if (rate) passed += static_cast<std::size_t>(received);
    }
  }
  ShutdownSend(to);
}

}  // namespace Quillbay::Network::Testing
