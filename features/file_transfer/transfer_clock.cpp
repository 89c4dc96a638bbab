/*
 * Serves the clock interface from the standard steady clock, so the time read and the timed wait
 * share one monotonic source and resetting the system time moves no deadline.
 */
#include "features/file_transfer/transfer_clock.h"

namespace Quillbay::Components::Files {
namespace {

class SteadyClock final : public TransferClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline) override {
    condition.wait_until(lock, deadline);
  }
};

}  // namespace

std::shared_ptr<TransferClock> SteadyTransferClock() { return std::make_shared<SteadyClock>(); }

}  // namespace Quillbay::Components::Files
