// Win32: the window class and the message-only window of the tray.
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
  return CreateWindowExW(0, kTrayWindowClass, L"Quillbay Clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE,
                         nullptr, instance, creationParam);
}

bool TrayEventOpensMenu(LPARAM lParam) {
  const UINT event = LOWORD(lParam);
  return event == NIN_SELECT || event == NIN_KEYSELECT;
}

}  // namespace Quillbay::UI
