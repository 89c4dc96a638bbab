// Windows: _localtime64_s, the thread-safe local breakdown of the C runtime.
#include <time.h>

#include "network/log/local_time.h"

namespace Quillbay::Network {

bool ToLocalTime(std::chrono::system_clock::time_point time, std::tm& out) noexcept {
  const __time64_t seconds =
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  return _localtime64_s(&out, &seconds) == 0;
}

}  // namespace Quillbay::Network
