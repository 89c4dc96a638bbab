#include "network/base/report_throttle.h"

namespace Quillbay::Network {

ReportThrottle::Decision ReportThrottle::Note(std::chrono::steady_clock::time_point now) {
  Decision decision;
  if (reportedBefore && now - lastReport < interval) {
    ++unreported;
    return decision;
  }
  decision.report = true;
  decision.unreported = unreported;
  reportedBefore = true;
  lastReport = now;
  unreported = 0;
  return decision;
}

}  // namespace Quillbay::Network
