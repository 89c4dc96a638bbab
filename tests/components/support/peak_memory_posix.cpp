#include <fstream>
#include <string>

#include "tests/components/support/peak_memory.h"

namespace Quillbay::Testing {
namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
std::optional<std::uint64_t> StatusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return std::nullopt;
}

}  // namespace

PeakMemoryProbe::PeakMemoryProbe() {
  // "5" resets the peak resident size to the current one (Linux 4.0 and later).
  std::ofstream reset("/proc/self/clear_refs");
  reset << "5";
  reset.close();
  if (!reset) return;
  startBytes = StatusBytes("VmRSS");
}

std::optional<std::uint64_t> PeakMemoryProbe::RiseBytes() const {
  const std::optional<std::uint64_t> peak = StatusBytes("VmHWM");
  if (!startBytes || !peak) return std::nullopt;
  return *peak > *startBytes ? *peak - *startBytes : 0;
}

}  // namespace Quillbay::Testing
