#pragma once
// Whether a send that waits for room should wait on. A send that finds no room waits for it
// in slices (tls_socket_io.h) and asks after each slice. A slice says little: a receiver that
// is busy with a large item, or a Wi-Fi link that stalls, takes nothing for a second or more
// and then goes on. So a send waits on until the peer has taken nothing for a limit of
// seconds, which the send's owner names.
//
// What the peer took is the count of send_progress.h where the system tells it, plus every
// byte that `send` accepted, which grows only when the peer has taken data out of the
// socket's bounded buffer and is all there is where the system call fails.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace Quillbay::Network {

// One send's watch, used on the thread that runs the send (or its writer's thread), one call
// at a time.
class SendStallWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // `progress` reads a count that changes whenever the peer takes data. Nothing is read until
  // the first KeepWaiting: most sends never wait, and pay nothing for the watch.
  SendStallWatch(std::chrono::nanoseconds limit, std::function<std::uint64_t()> progress);

  // The first call takes the count and starts the limit; every later one is true while the
  // count changed within the limit before `now` (each change starts it again), false once the
  // count stood still for longer.
  bool KeepWaiting(Clock::time_point now = Clock::now());

 private:
  const std::chrono::nanoseconds limit;
  const std::function<std::uint64_t()> progress;
  std::optional<std::uint64_t> seen;  // None until the first call.
  Clock::time_point changedAt;
};

}  // namespace Quillbay::Network
