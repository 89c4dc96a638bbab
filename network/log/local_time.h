#pragma once
// Local calendar time of a system-clock instant (the time zone comes from the platform).

#include <chrono>
#include <ctime>
#include <string>

namespace Quillbay::Network {

// Breaks the time (truncated to whole seconds) down in the local time zone. False when the
// platform cannot represent it.
bool ToLocalTime(std::chrono::system_clock::time_point time, std::tm& out) noexcept;

// strftime of the local time with `format`; empty when it cannot be formatted.
std::string FormatLocalTime(std::chrono::system_clock::time_point time, const char* format);

}  // namespace Quillbay::Network
