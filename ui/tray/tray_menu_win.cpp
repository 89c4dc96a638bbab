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

void ShowTrayPopupMenu(HWND trayWindow, const std::vector<TrayMenuEntry>& entries) {
  HMENU menu = CreateTrayPopupMenu(entries);
  if (menu == nullptr) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(trayWindow);
  TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, trayWindow, nullptr);
  DestroyMenu(menu);
  PostMessageW(trayWindow, WM_NULL, 0, 0);
}

}  // namespace Quillbay::UI
