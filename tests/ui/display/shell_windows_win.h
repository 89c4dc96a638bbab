#pragma once
// The Shell's windows as the windowed tests and the tray driver look for them: its
// notification area and its balloons, and a colour in a screenshot of them.
#include <windows.h>

#include <cstdint>

#include "tests/ui/display/screen_capture_win.h"

namespace Quillbay::Testing {

// The Shell's notification area while it shows icons: the taskbar on Windows; under Wine
// without a desktop window, the X11 driver's stand-alone tray window. Null while none shows.
HWND FindSystemTray();

// A visible balloon: a tooltip window of another process (the Shell's); null while none shows.
HWND FindBalloon();
inline bool BalloonShown() { return FindBalloon() != nullptr; }

bool HasColour(const Screenshot& shot, std::uint32_t colour);

}  // namespace Quillbay::Testing
