#pragma once
// How far the process's peak resident memory rose while a piece of code ran: what a decoder
// really touched, whatever it only reserved. The host build resets the kernel's record of the
// peak first (/proc/self/clear_refs), so the figure is the code's own. Windows keeps no peak
// that can be reset: there the figure is how far the process's peak working set rose, which is
// the code's own in a process that never stood higher before (ctest runs every test in a
// process of its own).

#include <cstdint>
#include <optional>

namespace Quillbay::Testing {

class PeakMemoryProbe {
 public:
  PeakMemoryProbe();  // Starts measuring.
  // The rise in bytes since construction; none when the system does not tell.
  std::optional<std::uint64_t> RiseBytes() const;

 private:
  std::optional<std::uint64_t> startBytes;
};

}  // namespace Quillbay::Testing
