#pragma once
// Waits for a condition with a generous deadline that only guards against a hang; the result
// says whether the condition came true.

#include <chrono>
#include <functional>
#include <thread>

namespace Quillbay::Testing {

inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace Quillbay::Testing
