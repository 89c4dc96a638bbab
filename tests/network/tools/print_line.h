#pragma once
// The test peers' output: one whole line at a time on standard output, flushed at once so
// the test reading the pipe sees it, and never interleaved between threads.

#include <cstdio>
#include <mutex>
#include <string>

namespace Quillbay::Testing {

inline void PrintLine(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace Quillbay::Testing
