#pragma once
// Counts of this process's threads and open descriptors (host build only), for tests that
// prove nothing was left running or open.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace Quillbay::Testing {

inline std::size_t CountProcEntries(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

inline std::size_t ThreadCount() { return CountProcEntries("/proc/self/task"); }
inline std::size_t OpenDescriptorCount() { return CountProcEntries("/proc/self/fd"); }

// How many threads of the process `pid` ("self": this one) carry the name `name`.
inline std::size_t ThreadsNamed(const std::string& pid, const std::string& name) {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

}  // namespace Quillbay::Testing
