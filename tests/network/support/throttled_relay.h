#pragma once
// A relay on [::1] between one TCP client and a server that can pass what the server sends at a
// limited rate, as a slow link would (a rate of 0 passes nothing: a peer that stopped reading);
// what the client sends always passes at once. Its own receive buffer is small, so that the
// server's send backs up much as it would on a real slow link.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network::Testing {

class ThrottledRelay {
 public:
  // Passes everything at once until Limit.
  explicit ThrottledRelay(std::uint16_t serverPort);
  ~ThrottledRelay();
  ThrottledRelay(const ThrottledRelay&) = delete;
  ThrottledRelay& operator=(const ThrottledRelay&) = delete;

  std::uint16_t Port() const { return listener.Port(); }
  // From now on the server's bytes pass at `bytesPerSecond`; Passed counts from 0 again.
  void Limit(std::size_t bytesPerSecond);
  // From now on they pass as fast as they come.
  void Unlimit();
  // What the server has sent through since the last Limit, while limited.
  std::size_t Passed() const;

 private:
  void Forward(SocketHandle from, SocketHandle to, bool limited);

  Listener listener;
  mutable std::mutex mutex;  // Guards everything below but the threads.
  std::condition_variable changed;
  std::optional<std::size_t> rate;  // Bytes a second; none: no limit.
  bool stopping = false;
  std::size_t passed = 0;
  ScopedSocket client;
  ScopedSocket server;
  std::thread thread;  // Accepts, connects, then passes the server's bytes.
  std::thread back;    // Passes the client's bytes.
};

}  // namespace Quillbay::Network::Testing
