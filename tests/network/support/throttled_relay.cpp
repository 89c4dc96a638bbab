#include "tests/network/support/throttled_relay.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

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

// The relay's side towards the server, set up as a real link's before it connects: segments of
// an Ethernet link's size (the loopback's 64 KiB ones would make the server's window open in
// steps of a quarter second at a slow rate, a burstiness no real link has) and a small receive
// buffer, so that the server's send backs up much as it would on a real slow link.
ScopedSocket ConnectAsALink(std::uint16_t port) {
  ScopedSocket socket(::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
  if (!socket.Valid()) return {};
#if defined(TCP_MAXSEG)  // Not on Windows, where the relay's tests do not run.
  const int segment = 1440;
  setsockopt(socket.Get(), IPPROTO_TCP, TCP_MAXSEG, reinterpret_cast<const char*>(&segment),
             sizeof segment);
#endif
  const int small = 64 * 1024;
  setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
             sizeof small);
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(port);
  target.sin6_addr = in6addr_loopback;
  if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return {};
  }
  return socket;
}

// The relay stands for a link, which the load of the machine does not slow down: a reader that
// a busy machine leaves without a turn for a fifth of a second is a stalled peer, which the
// sender rightly gives up on. Where the tests may (as root), its threads run in real time, ahead
// of every ordinary thread: a raised priority alone still shares the cores with the suite's
// other raised programs, and once left one without a turn for that long. Elsewhere they take
// their turn. They sleep or block on a socket nearly all the time, so they starve nothing.
void RunBeforeOthers() {
#if !defined(_WIN32)
  sched_param param{};
  param.sched_priority = 1;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
  }
#endif
}

}  // namespace

ThrottledRelay::ThrottledRelay(std::uint16_t serverPort) {
  thread = std::thread([this, serverPort] {
    RunBeforeOthers();
    ScopedSocket accepted = listener.Accept();
    ScopedSocket connected = accepted.Valid() ? ConnectAsALink(serverPort) : ScopedSocket();
    if (!connected.Valid()) return;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      client = std::move(accepted);
      server = std::move(connected);
    }
    back = std::thread([this] {
      RunBeforeOthers();
      Forward(client.Get(), server.Get(), false);
    });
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
