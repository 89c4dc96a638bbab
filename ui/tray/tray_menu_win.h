#pragma once
// The popup menu of the tray icon, built from the menu model.
#include <windows.h>

#include <vector>

#include "ui/tray/tray_menu_model.h"

namespace Quillbay::UI {

// A popup menu with the entries in order (grayed, checked, separators); null on failure.
// The caller destroys it.
HMENU CreateTrayPopupMenu(const std::vector<TrayMenuEntry>& entries);

// Shows the menu at the cursor, owned by the tray window, and returns when it closes; the
// choice arrives at `trayWindow` as WM_COMMAND.
void ShowTrayPopupMenu(HWND trayWindow, const std::vector<TrayMenuEntry>& entries);

}  // namespace Quillbay::UI
