#pragma once
// At most one report per interval, counting what it held back in between: a condition that
// repeats fast (a failing accept, a flood of refused peers) is told once in a while instead
// of flooding the log. Time is passed in, so the decisions can be tested without waiting.
// Used by one thread.

#include <chrono>
#include <cstdint>

namespace Quillbay::Network {

class ReportThrottle {
 public:
  struct Decision {
    bool report = false;           // Whether to report this occurrence.
    std::uint64_t unreported = 0;  // Occurrences held back since the last report.
  };

  explicit ReportThrottle(std::chrono::milliseconds interval) : interval(interval) {}

  // One occurrence at `now`: the first is reported, then the first once `interval` has passed
  // since the last report.
  Decision Note(std::chrono::steady_clock::time_point now);

 private:
  const std::chrono::milliseconds interval;
  bool reportedBefore = false;
  std::chrono::steady_clock::time_point lastReport;
  std::uint64_t unreported = 0;
};

}  // namespace Quillbay::Network
