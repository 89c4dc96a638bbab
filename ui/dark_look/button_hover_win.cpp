// Win32: a comctl32 window subclass on each button and TrackMouseEvent for the mouse leaving.
#include <windows.h>

#include "ui/dark_look/button_hover_win.h"

#include <commctrl.h>

#include <utility>

#include "ui/window_guard/guarded_window_call_win.h"

namespace Quillbay::UI {

ButtonHover::ButtonHover(std::function<void()> changedCallback, std::function<void()> movedCallback)
    : changed(std::move(changedCallback)), moved(std::move(movedCallback)) {}

bool ButtonHover::Follow(HWND button) {
  // The callback finds this object again through the reference data. Following the same button
  // twice only replaces that data, since callback and id together name the subclass.
  return SetWindowSubclass(button, &ButtonHover::ButtonProc,
                           static_cast<UINT_PTR>(GetDlgCtrlID(button)),
                           reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

void ButtonHover::Light(int id) {
  // Every mouse move over a button ends up here; without this test `changed` would repaint each
  // time.
  if (litId == id) return;
  litId = id;
  if (changed) changed();
}

LRESULT CALLBACK ButtonHover::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR subclassId, DWORD_PTR refData) {
  return GuardedWindowCall(button, message, 0, [&] {
    return reinterpret_cast<ButtonHover*>(refData)->HandleButtonMessage(button, message, wParam,
                                                                        lParam, subclassId);
  });
}

LRESULT ButtonHover::HandleButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR subclassId) {
  const int id = GetDlgCtrlID(button);
  switch (message) {
    case WM_MOUSEMOVE:
      if (IsWindowEnabled(button)) {
        if (moved) moved();
        Light(id);
        // A leave request is used up once WM_MOUSELEAVE has come, so each move asks for it again.
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = button;
        TrackMouseEvent(&track);
      }
      break;
    case WM_MOUSELEAVE:
      // When the mouse goes straight to a neighbouring button, that one may be lit before this one
      // hears of the leaving; the test keeps the late message from putting the new light out.
      if (litId == id) Light(0);
      break;
    case WM_SETCURSOR:
      if (IsWindowEnabled(button)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // Returning here skips the default handling, which would set the class cursor again.
        return TRUE;
      }
      break;
    case WM_NCDESTROY:
      // The subclass has to be gone before the window is; the message itself still goes on to the
      // button below.
      RemoveWindowSubclass(button, &ButtonHover::ButtonProc, subclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace Quillbay::UI
