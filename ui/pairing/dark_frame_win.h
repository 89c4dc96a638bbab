#pragma once
// The frame our dark windows share: the system's dark title bar with a black caption and white
// caption text, round corners, and the frame extended one pixel into the client area, which
// the windows paint in full themselves. Windows that do not know an attribute ignore it.
#include <windows.h>

namespace Quillbay::UI {

void ApplyDarkFrame(HWND window);

}  // namespace Quillbay::UI
