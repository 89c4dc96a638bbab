#pragma once
// Mouse and keyboard input for the windowed tests, sent as the user's own through SendInput:
// it reaches whichever window is under the cursor or has the keyboard focus.
#include <windows.h>

#include <initializer_list>

namespace Quillbay::Testing {

// Moves the cursor to `at` (screen coordinates) and clicks the left button there.
void Click(POINT at);
// Clicks the middle of `window`.
void ClickCentreOf(HWND window);
// Presses the keys in order and releases them in reverse: {VK_SHIFT, VK_TAB} is Shift+Tab.
void Press(std::initializer_list<WORD> keys);
inline void Press(WORD key) { Press({key}); }

}  // namespace Quillbay::Testing
