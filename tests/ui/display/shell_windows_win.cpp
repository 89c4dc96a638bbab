#include "tests/ui/display/shell_windows_win.h"

#include <cwchar>

namespace Quillbay::Testing {

HWND FindSystemTray() {
  for (const wchar_t* name : {L"Shell_TrayWnd", L"__winex11_standalone_tray"}) {
    HWND tray = FindWindowW(name, nullptr);
    if (tray != nullptr && IsWindowVisible(tray)) return tray;
  }
  return nullptr;
}

HWND FindBalloon() {
  HWND shown = nullptr;
  EnumWindows(
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (wcscmp(name, L"tooltips_class32") == 0 && IsWindowVisible(window) &&
            process != GetCurrentProcessId()) {
          *reinterpret_cast<HWND*>(found) = window;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  return shown;
}

bool HasColour(const Screenshot& shot, std::uint32_t colour) {
  for (std::uint32_t pixel : shot.pixels) {
    if (pixel == colour) return true;
  }
  return false;
}

}  // namespace Quillbay::Testing
