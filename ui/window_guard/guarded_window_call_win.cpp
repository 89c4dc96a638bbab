// Win32: the window's class name for the log line.
#include <windows.h>

#include "ui/window_guard/guarded_window_call_win.h"

#include <cstdio>
#include <string>

#include "network/base/text_encoding.h"
#include "network/log/log.h"

namespace Quillbay::UI {

void LogWindowProcedureFailure(HWND window, UINT message, const char* reason) noexcept {
  try {
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    char code[16] = {};
    std::snprintf(code, sizeof code, "0x%04X", message);
    Network::Log("App",
                 "window procedure failed class=" + WideToUtf8(className) + " message=" + code +
                     " reason=" + reason,
                 Network::kLogError);
  } catch (...) {
    // Nothing more can be said: the log line itself could not be made.
  }
}

}  // namespace Quillbay::UI
