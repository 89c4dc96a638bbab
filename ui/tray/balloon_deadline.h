#pragma once
// When the tray takes its balloon down again. The Shell's own time-out is only a hint that
// Windows stretches or ignores, so the tray hides the balloon itself on the first 50 ms tick
// at or after 3000 ms from its display. Times are milliseconds of the monotonic tick count.

#include <cstdint>

namespace Quillbay::UI {

inline constexpr std::uint64_t kBalloonDisplayMs = 3000;

class BalloonDeadline {
 public:
  // A new balloon replaces a shown one and restarts the time.
  void Shown(std::uint64_t nowMs) { deadline = nowMs + kBalloonDisplayMs; }
  void Hidden() { deadline = 0; }

  bool IsDue(std::uint64_t nowMs) const { return deadline != 0 && nowMs >= deadline; }
  bool IsShowing() const { return deadline != 0; }

 private:
  std::uint64_t deadline = 0;  // 0 = no balloon shown.
};

}  // namespace Quillbay::UI
