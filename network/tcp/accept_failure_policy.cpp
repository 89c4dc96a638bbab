#include "network/tcp/accept_failure_policy.h"

#include <algorithm>

namespace Quillbay::Network {

AcceptFailurePolicy::Decision AcceptFailurePolicy::OnFailure(
    std::chrono::steady_clock::time_point now) {
  Decision decision;
  if (consecutiveFailures < UINT32_MAX) ++consecutiveFailures;
  if (consecutiveFailures >= 2) {
    // Doubling stops at the ceiling long before the shift could overflow.
    const std::uint32_t doublings = std::min<std::uint32_t>(consecutiveFailures - 2, 30);
    const auto grown = options.firstDelay.count() * (std::int64_t{1} << doublings);
    decision.delay =
        std::chrono::milliseconds(std::min<std::int64_t>(grown, options.maxDelay.count()));
    decision.delay = std::max(decision.delay, std::chrono::milliseconds(0));
  }
  const ReportThrottle::Decision report = reports.Note(now);
  decision.report = report.report;
  decision.unreported = report.unreported;
  return decision;
}

}  // namespace Quillbay::Network
