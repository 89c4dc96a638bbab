#pragma once
// Members that only one thread may touch (a worker's, an event loop's) say so with a check at
// their entry: debug builds stop at once when another thread calls them, so the sanitized build
// enforces what an owner's comment says. Release builds compile the check to nothing.
//
// Until the owner claims it, and after it lets go, any thread passes: an object is built and
// finally stopped on its starter's thread, while the owner does not run yet or any more.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace Quillbay::Network {

class OwnerThread {
 public:
  // On the owning thread, as it starts.
  void Claim() noexcept { owner.store(std::this_thread::get_id(), std::memory_order_release); }
  // On the owning thread, as it ends.
  void Release() noexcept { owner.store(std::thread::id(), std::memory_order_release); }

  // `member` names the caller in the message of the stop.
  void Check([[maybe_unused]] const char* member) const noexcept {
#ifndef NDEBUG
    const std::thread::id claimed = owner.load(std::memory_order_acquire);
    if (claimed != std::thread::id() && claimed != std::this_thread::get_id()) {
      std::fprintf(stderr, "%s was called off its owner thread\n", member);
      std::abort();
    }
#endif
  }

 private:
  std::atomic<std::thread::id> owner{};
};

}  // namespace Quillbay::Network
