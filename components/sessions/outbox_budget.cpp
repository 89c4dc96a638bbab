#include "components/sessions/outbox_budget.h"

namespace Quillbay::Components {

OutboxBudget::OutboxBudget(std::size_t limitBytes)
    : limitBytes(limitBytes), held(std::make_shared<std::atomic<std::size_t>>(0)) {}

SharedPayload OutboxBudget::Take(std::vector<std::uint8_t>&& bytes) {
  const std::size_t size = bytes.size();
  std::size_t seen = held->load();
  do {
    if (size > limitBytes || seen > limitBytes - size) return nullptr;
  } while (!held->compare_exchange_weak(seen, seen + size));
  std::unique_ptr<std::vector<std::uint8_t>> owned;
  try {
    owned = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
  } catch (...) {
    held->fetch_sub(size);
    throw;
  }
  // Should the control block fail to allocate, the deleter still runs and gives the bytes back.
  return SharedPayload(owned.release(),
                       [held = held, size](const std::vector<std::uint8_t>* payload) {
                         delete payload;
                         held->fetch_sub(size);
                       });
}

}  // namespace Quillbay::Components
