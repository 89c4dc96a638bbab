#pragma once
// The popup menu of the tray icon, built from the menu model.
#include <windows.h>

#include <vector>

#include "ui/tray/tray_menu_model.h"

namespace Quillbay::UI {

// A popup menu with the entries in order (grayed, checked, separators); null on failure.
// The caller destroys it.
HMENU CreateTrayPopupMenu(const std::vector<TrayMenuEntry>& entries);

// Shows `menu` at the cursor, owned by the tray window (of the calling thread), and returns
// when it closes; the choice arrives at `trayWindow` as WM_COMMAND.
void TrackTrayPopupMenu(HWND trayWindow, HMENU menu);

// Builds the menu of `entries`, tracks it and destroys it.
void ShowTrayPopupMenu(HWND trayWindow, const std::vector<TrayMenuEntry>& entries);

}  // namespace Quillbay::UI
