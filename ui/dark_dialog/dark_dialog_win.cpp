// Win32: GDI painting of the dialogs' buttons, fonts and placement.
#include <windows.h>

#include "ui/dark_dialog/dark_dialog_win.h"

#include <algorithm>

#include "ui/dark_dialog/dialog_button_look.h"
#include "ui/dark_look/dip_scale.h"

namespace Quillbay::UI {
namespace {

std::uint32_t DpiOf(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  // GetDpiForWindow gives 0 for a window handle that is not valid; 96 then leaves sizes unscaled
  // instead of shrinking them to nothing.
  return dpi == 0 ? 96 : dpi;
}

}  // namespace

HFONT ReplaceTitleFont(HWND dialog, int controlId, int points, HFONT previous) {
  HFONT font = CreateFontW(FontHeightForPoints(points, DpiOf(dialog)), 0, 0, 0, 600, FALSE, FALSE,
                           FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  // Nothing has changed yet: the control still shows `previous`, and the caller goes on owning it.
  if (font == nullptr) return previous;
  SendDlgItemMessageW(dialog, controlId, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // Deleted only once the control no longer uses it.
  if (previous != nullptr) DeleteObject(previous);
  return font;
}

void DrawDialogButton(const DRAWITEMSTRUCT& item, bool primary) {
  const HDC dc = item.hDC;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  // RestoreDC at the end undoes every selection and colour below in one step, so that the DC goes
  // back as it came and keeps no hold on the button's font.
  const int saved = SaveDC(dc);
  const int corner = DialogButtonCorner(DpiOf(item.hwndItem));
  const DialogButtonColours colours = DialogButtonColoursFor(primary, pressed, disabled);

  // The corners outside the rounded shape are never painted by RoundRect, so the whole rectangle
  // is blackened first.
  FillRect(dc, &item.rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // DC_BRUSH and DC_PEN are stock objects that take their colour from the DC, so no brush or pen
  // has to be made or deleted for each paint.
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SelectObject(dc, GetStockObject(DC_PEN));
  SetDCBrushColor(dc, colours.fill);
  SetDCPenColor(dc, colours.outline);
  RoundRect(dc, item.rcItem.left, item.rcItem.top, item.rcItem.right, item.rcItem.bottom, corner,
            corner);

  SetTextColor(dc, colours.text);
  SetBkMode(dc, TRANSPARENT);
  if (const auto font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0))) {
    SelectObject(dc, font);
  }
  wchar_t text[kDialogButtonMaxText + 1] = {};
  // Text beyond 127 characters is cut; the extra element in the buffer holds the terminating null.
  const int length = GetWindowTextW(item.hwndItem, text, kDialogButtonMaxText + 1);
  RECT box = item.rcItem;
  if (pressed) OffsetRect(&box, kDialogButtonPressedShift, kDialogButtonPressedShift);
  DrawTextW(dc, text, std::max(length, 0), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
    RECT focus = item.rcItem;
    InflateRect(&focus, -kDialogButtonFocusInset, -kDialogButtonFocusInset);
    DrawFocusRect(dc, &focus);
  }
  RestoreDC(dc, saved);
}

bool ClickFocusedButtonOnEnter(HWND dialog, const MSG& message,
                               std::initializer_list<int> buttonIds) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
  const HWND focus = GetFocus();
  if (focus == nullptr || GetParent(focus) != dialog) return false;
  const int id = GetDlgCtrlID(focus);
  // With the focus elsewhere, in a text box for example, Enter is left to the dialog manager.
  if (std::find(buttonIds.begin(), buttonIds.end(), id) == buttonIds.end()) return false;
  // Sent, not posted: the dialog has handled the click by the time this returns.
  if (IsWindowEnabled(focus)) SendMessageW(focus, BM_CLICK, 0, 0);
  return true;
}

void CentreOnCursorMonitor(HWND window) {
  POINT cursor{};
  GetCursorPos(&cursor);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  RECT frame{};
  GetWindowRect(window, &frame);
  const RECT& work = monitor.rcWork;
  // In a work area from 0 to 1920, a frame 800 wide starts at 0 + 1120 / 2 = 560. Adding work.left
  // keeps this right on a monitor that does not begin at 0. A frame wider than the work area
  // sticks out evenly on both sides.
  const int left = work.left + ((work.right - work.left) - (frame.right - frame.left)) / 2;
  const int top = work.top + ((work.bottom - work.top) - (frame.bottom - frame.top)) / 2;
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace Quillbay::UI
