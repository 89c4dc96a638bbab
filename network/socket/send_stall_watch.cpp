#include "network/socket/send_stall_watch.h"

#include <utility>

namespace Quillbay::Network {

SendStallWatch::SendStallWatch(std::chrono::nanoseconds limit,
                               std::function<std::uint64_t()> progress)
    : limit(limit), progress(std::move(progress)) {}

bool SendStallWatch::KeepWaiting(Clock::time_point now) {
  const std::uint64_t current = progress();
  if (!seen || current != *seen) {
    seen = current;
    changedAt = now;
    return true;
  }
  return now - changedAt <= limit;
}

}  // namespace Quillbay::Network
