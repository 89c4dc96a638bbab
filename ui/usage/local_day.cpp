#include "ui/usage/local_day.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "network/log/local_time.h"

namespace Quillbay::UI {

std::string LocalDayToday() {
  std::tm local{};
  if (!Network::ToLocalTime(std::chrono::system_clock::now(), local)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
  return text;
}

}  // namespace Quillbay::UI
