#include "network/log/local_time.h"

namespace Quillbay::Network {

std::string FormatLocalTime(std::chrono::system_clock::time_point time, const char* format) {
  std::tm parts{};
  if (!ToLocalTime(time, parts)) return {};
  char buffer[32];
  const size_t length = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, length);
}

}  // namespace Quillbay::Network
