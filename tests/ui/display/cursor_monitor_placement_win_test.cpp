// Where the pairing and file-transfer windows open: sized for the DPI of the monitor under the
// cursor and centred on its work area; when the new window has another DPI after all (the seam
// stands in for a monitor of another scale, which Wine's one display cannot show), sized and
// centred again for that one.
#include <windows.h>

#include "ui/placement/cursor_monitor_placement_win.h"

#include <gtest/gtest.h>
#include <shellscalingapi.h>

#include <vector>

namespace Quillbay::UI {
namespace {

struct Monitor {
  RECT work{};
  std::uint32_t dpi = 96;
};

Monitor UnderCursor() {
  POINT cursor{};
  GetCursorPos(&cursor);
  const HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  UINT x = 0;
  UINT y = 0;
  Monitor found{info.rcWork, 96};
  if (SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0) found.dpi = x;
  return found;
}

TEST(CursorMonitorPlacementTest, TheWindowIsSizedAndCentredForTheDpiItHas) {
  SetCursorPos(200, 150);
  const Monitor monitor = UnderCursor();
  struct Case {
    std::uint32_t windowDpi;  // What the seam says the new window has; 0 for what Windows says.
    const char* why;
  };
  const Case cases[] = {
      {0, "the monitor's own DPI"},
      {monitor.dpi * 3 / 2, "a window that came out at one and a half times the scale"},
      {monitor.dpi * 2 / 3, "and at two-thirds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::uint32_t> asked;
    const WindowOnMonitor placed = CreateOnCursorMonitor(
        [&](std::uint32_t dpi) {
          asked.push_back(dpi);
          return SIZE{static_cast<LONG>(3 * dpi), static_cast<LONG>(2 * dpi)};
        },
        [](const RECT& bounds) {
          return CreateWindowExW(0, L"STATIC", L"placed", WS_POPUP, bounds.left, bounds.top,
                                 bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        },
        c.windowDpi == 0 ? DpiOfWindow{} : [&](HWND) { return c.windowDpi; });
    ASSERT_NE(placed.window, nullptr);
    const std::uint32_t expected = c.windowDpi == 0 ? monitor.dpi : c.windowDpi;
    EXPECT_EQ(placed.dpi, expected);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), monitor.dpi) << "first sized for the cursor's monitor";
    RECT frame{};
    GetWindowRect(placed.window, &frame);
    EXPECT_EQ(frame.right - frame.left, static_cast<LONG>(3 * expected));
    EXPECT_EQ(frame.bottom - frame.top, static_cast<LONG>(2 * expected));
    EXPECT_EQ(frame.left,
              (monitor.work.left + monitor.work.right - (frame.right - frame.left)) / 2);
    EXPECT_EQ(frame.top, (monitor.work.top + monitor.work.bottom - (frame.bottom - frame.top)) / 2);
    DestroyWindow(placed.window);
  }
}

TEST(CursorMonitorPlacementTest, AWindowThatCannotBeCreatedIsNone) {
  int created = 0;
  const WindowOnMonitor placed = CreateOnCursorMonitor(
      [](std::uint32_t dpi) {
        return SIZE{static_cast<LONG>(dpi), static_cast<LONG>(dpi)};
      },
      [&](const RECT&) -> HWND {
        ++created;
        return nullptr;
      },
      [](HWND) -> std::uint32_t {
        ADD_FAILURE() << "no window to ask";
        return 0;
      });
  EXPECT_EQ(placed.window, nullptr);
  EXPECT_EQ(created, 1);
}

}  // namespace
}  // namespace Quillbay::UI
