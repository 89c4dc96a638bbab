/*
 * Drives a dialog from the test's own thread: runs its message loop until a condition holds,
 * injects keystrokes, and reads back texts, rectangles and pixels. Injected keys take effect only
 * once messages are pumped, so PressKey and TypeText need a PumpThrough after them, while
 * PressKeyThrough does both. ControlRect yields client coordinates, which match the pixels of a
 * DrawnClientArea shot.
 */
#include "tests/ui/display/dialog_test_support_win.h"

#include <algorithm>

namespace Quillbay::Testing {

// The condition is tested before the deadline, so one that already holds succeeds even with a
// limit of 0.
bool PumpThrough(const std::function<bool(const MSG&)>& preTranslate,
                 const std::function<bool()>& condition, DWORD limitMs) {
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (preTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Wakes on new input or after 5 ms, so a condition set by another thread is noticed without a
    // message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

bool PressKey(WORD key) {
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = key;
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

bool PressKeyThrough(WORD key, const std::function<bool(const MSG&)>& preTranslate) {
  if (!PressKey(key)) return false;
  // Without a focus window the active window gets the key as WM_SYSKEYUP.
  bool released = false;
  return PumpThrough(
      [&](const MSG& message) {
        // Noted before preTranslate, which may consume the message; the key-up comes last, so the
        // key-down was handled already.
        released = released || ((message.message == WM_KEYUP || message.message == WM_SYSKEYUP) &&
                                message.wParam == key);
        return preTranslate(message);
      },
      [&] { return released; });
}

bool TypeText(const std::wstring& text) {
  for (const wchar_t c : text) {
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wScan = inputs[1].ki.wScan = c;
    inputs[0].ki.dwFlags = KEYEVENTF_UNICODE;
    inputs[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    if (SendInput(2, inputs, sizeof(INPUT)) != 2) return false;
  }
  return true;
}

std::wstring ControlText(HWND dialog, int id) {
  const HWND control = GetDlgItem(dialog, id);
  // One extra character leaves room for the terminator GetWindowTextW writes; the resize then
  // drops it.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

RECT ControlRect(HWND dialog, int id) {
  RECT rect{};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  // Two points: the RECT's corners are converted together.
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

int CountColour(const Screenshot& shot, const RECT& rect, std::uint32_t colour) {
  int count = 0;
  // Clipped to the shot, with right and bottom exclusive.
  for (int y = std::max(0L, rect.top); y < std::min<long>(shot.height, rect.bottom); ++y) {
    for (int x = std::max(0L, rect.left); x < std::min<long>(shot.width, rect.right); ++x) {
      count += shot.At(x, y) == colour ? 1 : 0;
    }
  }
  return count;
}

Screenshot DrawnClientArea(HWND dialog) {
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return CaptureClientArea(dialog);
}

bool SaveShot(const Screenshot& shot, const wchar_t* name) {
  return shot.width > 0 && SavePng(shot, ScreenshotFolder() / name);
}

}  // namespace Quillbay::Testing
