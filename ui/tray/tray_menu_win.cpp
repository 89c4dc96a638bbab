// Win32: CreatePopupMenu, AppendMenuW and TrackPopupMenu for the tray icon's menu.
#include <windows.h>

#include "ui/tray/tray_menu_win.h"

namespace Quillbay::UI {

HMENU CreateTrayPopupMenu(const std::vector<TrayMenuEntry>& entries) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (const TrayMenuEntry& entry : entries) {
    if (entry.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING;
    if (entry.grayed) flags |= MF_GRAYED;
    if (entry.checked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, entry.commandId, entry.text.c_str());
  }
  return menu;
}

void TrackTrayPopupMenu(HWND trayWindow, HMENU menu) {
  POINT cursor{};
  GetCursorPos(&cursor);
  // A menu of a window that is not in the foreground, and one whose owner gets no message after
  // it, does not close when the user clicks elsewhere.
  SetForegroundWindow(trayWindow);
  TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, trayWindow, nullptr);
  PostMessageW(trayWindow, WM_NULL, 0, 0);
}

void ShowTrayPopupMenu(HWND trayWindow, const std::vector<TrayMenuEntry>& entries) {
  HMENU menu = CreateTrayPopupMenu(entries);
  if (menu == nullptr) return;
  TrackTrayPopupMenu(trayWindow, menu);
  DestroyMenu(menu);
}

}  // namespace Quillbay::UI
