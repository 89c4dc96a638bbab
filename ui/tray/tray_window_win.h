#pragma once
// The tray's window: the target of the Shell's icon events, the popup menu's commands, the
// 50 ms timer, the clipboard listener and the messages other threads post to the UI thread.
// It is a hidden top-level tool window, never shown: the Shell broadcasts "TaskbarCreated"
// (after Explorer restarts, or the primary display's DPI changes) and Windows sends
// WM_QUERYENDSESSION and WM_ENDSESSION (logoff, shutdown, Restart Manager) to top-level windows
// only, and a message-only window gets neither.
#include <windows.h>

namespace Quillbay::UI {

inline constexpr wchar_t kTrayWindowClass[] = L"QuillbayClipboardTray";

// Messages of the tray window.
inline constexpr UINT kTrayIconMessage = WM_APP + 1;        // From the Shell; LOWORD(lParam) event.
inline constexpr UINT kDevicesChangedMessage = WM_APP + 2;  // The device list changed.
inline constexpr UINT kStateChangedMessage = WM_APP + 3;    // wParam = the connection state.
inline constexpr UINT kQuitRequestedMessage = WM_APP + 4;   // From the update framework.
// Clipboard work waits (an item arrived, an image was converted); kept apart from the others.
inline constexpr UINT kClipboardWorkMessage = WM_APP + 16;
inline constexpr UINT_PTR kTrayTimerId = 1;
inline constexpr UINT kTrayTimerMs = 50;

// Registers the tray window class with `windowProc`; an existing class counts as success.
bool RegisterTrayWindowClass(HINSTANCE instance, WNDPROC windowProc);

// Creates the hidden window; `creationParam` reaches WM_NCCREATE. Null on failure.
HWND CreateTrayWindow(HINSTANCE instance, void* creationParam);

// The message the Shell broadcasts when it has made the taskbar afresh: every tray icon must
// then be added again. 0 when it cannot be registered. `window` is let hear it from Explorer
// also when the tray runs elevated.
UINT TaskbarCreatedMessage(HWND window);

// Whether a tray icon event opens the menu: a left click (NIN_SELECT) or the keyboard
// (NIN_KEYSELECT). The right button shows nothing.
bool TrayEventOpensMenu(LPARAM lParam);

}  // namespace Quillbay::UI
