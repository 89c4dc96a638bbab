#include <time.h>

#include "network/log/local_time.h"

namespace Quillbay::Network {

bool ToLocalTime(std::chrono::system_clock::time_point time, std::tm& out) noexcept {
  const time_t seconds = static_cast<time_t>(
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
  return localtime_r(&seconds, &out) != nullptr;
}

}  // namespace Quillbay::Network
