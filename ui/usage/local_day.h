#pragma once
// "Today" for the daily usage report: the local date as "%04u-%02u-%02u". A function object so
// that tests can cross midnight.

#include <functional>
#include <string>

namespace Quillbay::UI {

using LocalDayClock = std::function<std::string()>;

// The system clock's local date.
std::string LocalDayToday();

}  // namespace Quillbay::UI
