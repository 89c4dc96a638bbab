// Win32: the window class and the hidden top-level window of the tray.
#include <windows.h>

#include "ui/tray/tray_window_win.h"

#include <shellapi.h>

namespace Quillbay::UI {

bool RegisterTrayWindowClass(HINSTANCE instance, WNDPROC windowProc) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kTrayWindowClass;
  return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateTrayWindow(HINSTANCE instance, void* creationParam) {
  // A tool window stays out of the taskbar and Alt+Tab even if something shows it; nothing here
  // ever does (no WS_VISIBLE, never ShowWindow).
  return CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"Quillbay Clipboard", WS_POPUP, 0, 0,
                         0, 0, nullptr, nullptr, instance, creationParam);
}

UINT TaskbarCreatedMessage(HWND window) {
  const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  // An elevated tray would never hear the message from Explorer, which runs at a lower
  // integrity level, unless the window lets it through. The result does not matter: a tray
  // that is not elevated hears it anyway.
  if (message != 0) ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr);
  return message;
}

bool TrayEventOpensMenu(LPARAM lParam) {
  const UINT event = LOWORD(lParam);
  return event == NIN_SELECT || event == NIN_KEYSELECT;
}

}  // namespace Quillbay::UI
