#include "network/framing/payload_recycler.h"

#include <utility>

namespace Quillbay::Network {

std::vector<std::uint8_t> PayloadRecycler::Take() {
  std::lock_guard lock(mutex);
  return std::exchange(kept, {});
}

void PayloadRecycler::Give(std::vector<std::uint8_t>&& buffer) {
  if (buffer.capacity() == 0 || buffer.capacity() > maxKeptBytes) return;
  std::lock_guard lock(mutex);
  if (kept.capacity() != 0) return;
  kept = std::move(buffer);
}

}  // namespace Quillbay::Network
