#pragma once
// What an accept loop does after a failed accept. A listening socket can fail every accept
// for as long as a condition lasts (out of descriptors or memory, with the connection still
// queued, is the usual one); retrying at once would spin a core and flood the log and the
// listener with the same line. So a lone failure is retried at once, a run of them waits
// longer after each (up to a ceiling), and at most one failure per interval is reported.
// Time is passed in, so the decisions can be tested without waiting. Used by one thread.

#include <chrono>
#include <cstdint>

#include "network/base/report_throttle.h"

namespace Quillbay::Network {

struct AcceptFailurePolicyOptions {
  // The wait after the second failure in a row; it doubles with each further one.
  std::chrono::milliseconds firstDelay{10};
  // A persistent failure costs one attempt a second: cheap, and a recovered system is served
  // again within a second.
  std::chrono::milliseconds maxDelay{1000};
  // The shortest time between two reports.
  std::chrono::milliseconds reportInterval{60'000};
};

class AcceptFailurePolicy {
 public:
  struct Decision {
    std::chrono::milliseconds delay{0};  // How long to wait before the next accept.
    bool report = false;                 // Whether to report this failure.
    std::uint64_t unreported = 0;        // Failures left unreported since the last report.
  };

  explicit AcceptFailurePolicy(AcceptFailurePolicyOptions options = {})
      : options(options), reports(options.reportInterval) {}

  Decision OnFailure(std::chrono::steady_clock::time_point now);
  // Ends a run of failures; the report interval keeps running.
  void OnSuccess() { consecutiveFailures = 0; }

 private:
  const AcceptFailurePolicyOptions options;
  std::uint32_t consecutiveFailures = 0;
  ReportThrottle reports;
};

}  // namespace Quillbay::Network
