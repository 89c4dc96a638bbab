#pragma once
// The program's version: the start-up log line, the update framework's application details,
// the bug report and the resource version block all show this one value. The resource
// compiler reads the macros; C++ code uses the constant.

#define QUILLBAY_VERSION_MAJOR 2
#define QUILLBAY_VERSION_MINOR 6
#define QUILLBAY_VERSION_TEXT "2.6"

#ifndef RC_INVOKED
namespace Quillbay::UI {

inline constexpr wchar_t kVersionText[] = L"" QUILLBAY_VERSION_TEXT;

}  // namespace Quillbay::UI
#endif
