#pragma once

#include <string>

namespace Quillbay::UI {

// The running program's full path; empty when it cannot be had in full (it would not fit
// 32767 units).
std::wstring GetExecutablePath();

}  // namespace Quillbay::UI
