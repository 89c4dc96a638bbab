#pragma once
// The system's text for a Win32 or WinHTTP error number, without its trailing line break;
// "Windows error " and the number when the system has none. The host build knows the texts of
// the few numbers its web client reports.

#include <cstdint>
#include <string>

namespace Quillbay::UI {

std::wstring WindowsErrorText(std::uint32_t code);

}  // namespace Quillbay::UI
