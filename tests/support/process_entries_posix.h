#pragma once
// Counts of this process's threads and open descriptors (host build only), for tests that
// prove nothing was left running or open.

#include <cstddef>
#include <filesystem>

namespace Quillbay::Testing {

inline std::size_t CountProcEntries(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

inline std::size_t ThreadCount() { return CountProcEntries("/proc/self/task"); }
inline std::size_t OpenDescriptorCount() { return CountProcEntries("/proc/self/fd"); }

}  // namespace Quillbay::Testing
