#pragma once
// The one dark look of the About and Feedback dialogs, as pieces both dialog procedures call
// beside the dark frame: the semibold title font at the window's DPI, the owner-drawn
// rounded buttons, and Enter on a focused button.
#include <windows.h>

#include <initializer_list>

namespace Quillbay::UI {

// Makes the title font ("Segoe UI", weight 600, `points` high at the window's DPI), gives it to
// the control `controlId` (redrawn) and deletes `previous`. Returns the new font, which the
// caller owns; `previous` when the font cannot be made.
HFONT ReplaceTitleFont(HWND dialog, int controlId, int points, HFONT previous);

// Paints one owner-drawn button: rounded, light when `primary` and enabled, dark otherwise, its
// text centred on one line in the button's own font, moved by a pixel while pressed, and a
// focus rectangle when the focus shows.
void DrawDialogButton(const DRAWITEMSTRUCT& item, bool primary);

// Enter while one of `buttonIds` (a child of `dialog`) has the focus: clicks it when it is
// enabled, does nothing when it is not, and is consumed either way (true). The dialog manager
// would otherwise send the default id, since owner-drawn buttons never say they are push
// buttons. False for any other message.
bool ClickFocusedButtonOnEnter(HWND dialog, const MSG& message,
                               std::initializer_list<int> buttonIds);

// The dialog object of a dialog procedure's message: at WM_INITDIALOG the object that
// CreateDialogParamW was given (its lParam) is kept in DWLP_USER; every later message finds it
// there. Null for the messages that come before WM_INITDIALOG.
template <typename Dialog>
Dialog* DialogObject(HWND dialog, UINT message, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  return reinterpret_cast<Dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Moves `window` (without resizing or activating it) to the middle of the work area of the
// monitor nearest the mouse cursor.
void CentreOnCursorMonitor(HWND window);

}  // namespace Quillbay::UI
