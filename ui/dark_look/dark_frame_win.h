#pragma once
// The frame our dark windows share: the system's dark title bar with a black caption and white
// caption text and round corners (DWM attributes 20, 35, 36 and 33). Windows that do not know an
// attribute ignore it.
#include <windows.h>

namespace Quillbay::UI {

void ApplyDarkFrame(HWND window);

// The frame extended one pixel into the client area, for the windows that paint their client
// area in full themselves (the pairing and file-transfer windows).
void ExtendFrameOnePixel(HWND window);

}  // namespace Quillbay::UI
