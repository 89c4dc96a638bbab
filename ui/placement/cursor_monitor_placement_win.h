#pragma once
// Where the pairing and file-transfer windows open: centred on the work area of the monitor
// under the mouse cursor, and laid out for that monitor's DPI. The process is per-monitor DPI
// aware, so a window takes the DPI of the monitor it opens on, which on a mixed-DPI desktop is
// not the system's (the primary monitor's) nor the owner's: sized for either, it would open
// at two-thirds or one and a half times its size.
#include <windows.h>

#include <cstdint>
#include <functional>

namespace Quillbay::UI {

struct WindowOnMonitor {
  HWND window = nullptr;   // Null when the window could not be created.
  std::uint32_t dpi = 96;  // The DPI the window was sized for, which is the window's own.
};

// The window's outer size at a DPI.
using OuterSize = std::function<SIZE(std::uint32_t dpi)>;
// Creates the window with these outer bounds; null on failure.
using CreateAt = std::function<HWND(const RECT& bounds)>;
// The DPI Windows gave a window (GetDpiForWindow); the tests' seam.
using DpiOfWindow = std::function<std::uint32_t(HWND window)>;

// Sizes the window for the DPI of the monitor under the cursor, creates it centred on that
// monitor's work area, and, should the new window have another DPI after all, sizes and centres
// it again for that one. The caller lays the contents out for the DPI returned.
WindowOnMonitor CreateOnCursorMonitor(const OuterSize& outerSize, const CreateAt& create,
                                      const DpiOfWindow& dpiOf = {});

}  // namespace Quillbay::UI
