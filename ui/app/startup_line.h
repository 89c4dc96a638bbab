#pragma once
// The first line every running instance writes to its log: what is running and from where.

#include <string>

namespace Quillbay::UI {

// "application started version=2.6 build=Release compiled="<date> <time>" architecture=x64
// executable="<path>"", with "<unavailable>" in place of an empty path. The compile time is
// this file's, as the compiler's date and time macros give it ("Mmm dd yyyy hh:mm:ss").
std::wstring FormatStartupLine(const std::wstring& executablePath);

}  // namespace Quillbay::UI
