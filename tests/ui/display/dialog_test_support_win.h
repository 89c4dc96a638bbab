#pragma once
// Helpers for the tests of the About and Feedback dialogs: a message loop that offers each
// message to the dialog first, as the tray's loop does, the keyboard, and what a control shows.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/ui/display/screen_capture_win.h"

namespace Quillbay::Testing {

// Runs this thread's messages, each offered first to `preTranslate` (true = consumed), until
// `condition` holds; false after `limitMs` (a hang guard).
bool PumpThrough(const std::function<bool(const MSG&)>& preTranslate,
                 const std::function<bool()>& condition, DWORD limitMs = 20'000);

// Presses and releases `key` through the system's input queue.
bool PressKey(WORD key);
// Presses `key` and runs the messages as PumpThrough does until its release has gone through
// the loop, so that whatever the key did has been done.
bool PressKeyThrough(WORD key, const std::function<bool(const MSG&)>& preTranslate);
// Types `text` into the focused window, one character at a time, as a keyboard would.
bool TypeText(const std::wstring& text);

std::wstring ControlText(HWND dialog, int id);

// The control's rectangle in the dialog's client coordinates.
RECT ControlRect(HWND dialog, int id);

// How many pixels of `shot` inside `rect` have exactly `colour`.
int CountColour(const Screenshot& shot, const RECT& rect, std::uint32_t colour);

// Brings the dialog's painting up to date and returns its client area.
Screenshot DrawnClientArea(HWND dialog);

// Saves `shot` in the screenshot folder; false when nothing was captured or written.
bool SaveShot(const Screenshot& shot, const wchar_t* name);

}  // namespace Quillbay::Testing
