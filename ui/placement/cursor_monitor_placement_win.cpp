// Win32: the cursor's monitor (MonitorFromPoint, GetMonitorInfoW), its DPI (GetDpiForMonitor
// from shcore) and the window's own (GetDpiForWindow).
#include <windows.h>

#include "ui/placement/cursor_monitor_placement_win.h"

#include <shellscalingapi.h>

namespace Quillbay::UI {
namespace {

RECT Centred(const RECT& work, SIZE size) {
  const int x = (work.left + work.right - size.cx) / 2;
  const int y = (work.top + work.bottom - size.cy) / 2;
  return {x, y, x + size.cx, y + size.cy};
}

}  // namespace

WindowOnMonitor CreateOnCursorMonitor(const OuterSize& outerSize, const CreateAt& create,
                                      const DpiOfWindow& dpiOf) {
  POINT cursor{};
  GetCursorPos(&cursor);
  const HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const bool haveMonitor = GetMonitorInfoW(monitor, &info) != FALSE;
  UINT dpiX = 0;
  UINT dpiY = 0;
  WindowOnMonitor placed;
  if (haveMonitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) &&
      dpiX != 0) {
    placed.dpi = dpiX;
  } else if (const UINT system = GetDpiForSystem(); system != 0) {
    placed.dpi = system;
  }
  const auto bounds = [&] {
    const SIZE size = outerSize(placed.dpi);
    return Centred(haveMonitor ? info.rcWork : RECT{0, 0, size.cx, size.cy}, size);
  };
  placed.window = create(bounds());
  if (placed.window == nullptr) return placed;

  // Windows may still place it on another monitor's scale (a process or thread that is not
  // per-monitor aware gets the system's): then the window is sized and centred again for the
  // DPI it has.
  const std::uint32_t actual = dpiOf ? dpiOf(placed.window) : GetDpiForWindow(placed.window);
  if (actual != 0 && actual != placed.dpi) {
    placed.dpi = actual;
    const RECT again = bounds();
    SetWindowPos(placed.window, nullptr, again.left, again.top, again.right - again.left,
                 again.bottom - again.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return placed;
}

}  // namespace Quillbay::UI
