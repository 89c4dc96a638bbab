#pragma once
// What the outboxes of one peer network may hold at once: every frame payload they queue is
// taken from here and counted until its last holder lets go, so an item shared by several
// outboxes counts once. A payload that would bring the count over the limit is refused.
// Thread-safe; payloads may outlive the budget object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quillbay::Components {

using SharedPayload = std::shared_ptr<const std::vector<std::uint8_t>>;

class OutboxBudget {
 public:
  explicit OutboxBudget(std::size_t limitBytes);
  OutboxBudget(const OutboxBudget&) = delete;
  OutboxBudget& operator=(const OutboxBudget&) = delete;

  // The bytes as a payload to share, counted while any holder keeps it; null, with `bytes`
  // left as they were, when they do not fit under the limit.
  SharedPayload Take(std::vector<std::uint8_t>&& bytes);

  std::size_t HeldBytes() const { return held->load(); }
  std::size_t LimitBytes() const { return limitBytes; }

 private:
  const std::size_t limitBytes;
  // Shared with every payload's deleter, which gives its bytes back.
  const std::shared_ptr<std::atomic<std::size_t>> held;
};

}  // namespace Quillbay::Components
