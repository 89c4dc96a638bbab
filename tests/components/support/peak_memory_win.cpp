// Windows: the process's peak working set from GetProcessMemoryInfo (K32 in kernel32).
#include <windows.h>
#include <psapi.h>

#include "tests/components/support/peak_memory.h"

namespace Quillbay::Testing {
namespace {

std::optional<std::uint64_t> PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
  return counters.PeakWorkingSetSize;
}

}  // namespace

PeakMemoryProbe::PeakMemoryProbe() : startBytes(PeakWorkingSet()) {}

std::optional<std::uint64_t> PeakMemoryProbe::RiseBytes() const {
  const std::optional<std::uint64_t> peak = PeakWorkingSet();
  if (!startBytes || !peak) return std::nullopt;
  return *peak > *startBytes ? *peak - *startBytes : 0;
}

}  // namespace Quillbay::Testing
