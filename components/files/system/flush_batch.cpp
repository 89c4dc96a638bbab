#include "components/files/system/flush_batch.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace Quillbay::Components::Files {

Result<void> FlushEachInPool(std::span<const UniqueHandle* const> files, std::size_t threads,
                             const std::function<Result<void>(const UniqueHandle&)>& flushOne) {
  std::vector<std::optional<Error>> failures(files.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // Each thread takes the next file not yet taken; each failure has its own slot.
    for (std::size_t index; (index = next.fetch_add(1)) < files.size();) {
      Result<void> flushed = flushOne(*files[index]);
      if (flushed.error) failures[index] = std::move(*flushed.error);
    }
  };
  std::vector<std::thread> pool;
  const std::size_t helpers = std::min(threads, files.size());
  for (std::size_t i = 1; i < helpers; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  for (std::optional<Error>& failure : failures) {
    if (failure) return std::move(*failure);
  }
  return {};
}

}  // namespace Quillbay::Components::Files
