// Win32: the pairing confirmation window (window class, owner-drawn buttons with a hover
// subclass from comctl32, GDI painting, the dark frame) and its modal loop.
#include <windows.h>

#include "ui/pairing/pairing_dialog_win.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/pairing/dark_frame_win.h"
#include "ui/pairing/pairing_look.h"
#include "ui/placement/cursor_monitor_placement_win.h"
#include "ui/window_guard/guarded_window_call_win.h"

namespace Quillbay::UI {
namespace {

constexpr wchar_t kClassName[] = L"QuillbayClipboardPairingDialog";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

constexpr Colour kBackground = 0x15110F;
constexpr Colour kPrimaryText = 0xF9F7F6;
constexpr Colour kSecondaryText = 0xBEB4AE;
constexpr Colour kPanelFill = 0x221C19;
constexpr Colour kPanelOutline = 0x524742;

struct ButtonPlace {
  int id;
  int x, y, width, height;
};
constexpr ButtonPlace kButtonPlaces[] = {
    {kCancelButtonId, 228, 276, 104, 44},
    {kAllowButtonId, 344, 276, 104, 44},
};

// Selects a GDI object into a DC for one scope and puts the previous one back.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc(dc), previous(SelectObject(dc, object)) {}
  ~Selected() { SelectObject(dc, previous); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc;
  HGDIOBJ previous;
};

void FillSolid(HDC dc, const RECT& rect, Colour colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void RoundBox(HDC dc, const RECT& rect, int corner, Colour fill, Colour outline, int penWidth) {
  HPEN pen = CreatePen(PS_SOLID, penWidth, outline);
  HBRUSH brush = CreateSolidBrush(fill);
  {
    Selected penScope(dc, pen);
    Selected brushScope(dc, brush);
    RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
  }
  DeleteObject(brush);
  DeleteObject(pen);
}

void Text(HDC dc, const std::wstring& text, const RECT& rect, HFONT font, Colour colour,
          UINT format) {
  Selected fontScope(dc, font);
  SetTextColor(dc, colour);
  RECT box = rect;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
}

}  // namespace

PairingDialog::~PairingDialog() {
  if (window != nullptr) DestroyWindow(window);
  DeleteFonts();
}

bool PairingDialog::ShowModal(HWND owner, const std::wstring& name,
                              const std::wstring& verificationCode, bool changed) {
  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
  deviceName = PairingDeviceName(name);
  code = verificationCode;
  identityChanged = changed;
  done = false;
  allowed = false;
  if (!Create(owner)) return false;
  {
    std::lock_guard lock(withdrawMutex);
    if (withdrawn) {
      DestroyWindow(window);
      return false;
    }
    withdrawTarget = window;
  }

  bool ownerDisabled = false;
  if (owner != nullptr && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    ownerDisabled = true;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(window);
  SetActiveWindow(window);
  SetFocus(allowButton);

  bool quit = false;
  int quitCode = 0;
  MSG message{};
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got < 1) {
      if (got == 0) {
        quit = true;
        quitCode = static_cast<int>(message.wParam);
      }
      break;
    }
    if (ClickFocusedButtonOnEnter(message)) continue;
    if (window != nullptr && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The thread's own loop must see the quit too.
  if (quit) PostQuitMessage(quitCode);
  if (window != nullptr) DestroyWindow(window);
  if (ownerDisabled) {
    EnableWindow(owner, TRUE);
    SetForegroundWindow(owner);
  }
  return allowed;
}

bool PairingDialog::Create(HWND owner) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &PairingDialog::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }

  const PairingVariant variant = PairingVariantFor(identityChanged);
  const WindowOnMonitor placed = CreateOnCursorMonitor(
      [](std::uint32_t atDpi) {
        RECT frame{0, 0, ScaleDip(kPairingClientWidthDip, atDpi),
                   ScaleDip(kPairingClientHeightDip, atDpi)};
        AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, atDpi);
        return SIZE{frame.right - frame.left, frame.bottom - frame.top};
      },
      [&](const RECT& bounds) {
        return CreateWindowExW(kExStyle, kClassName, variant.windowTitle, kStyle, bounds.left,
                               bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                               owner, nullptr, instance, this);
      });
  if (placed.window == nullptr) return false;
  // WM_NCCREATE stored the handle in `window`.
  dpi = placed.dpi;

  ApplyDarkFrame(window);
  ExtendFrameOnePixel(window);

  constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
  cancelButton = CreateWindowExW(0, L"BUTTON", L"Cancel", kButtonStyle, 0, 0, 0, 0, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelButtonId)),
                                 instance, nullptr);
  allowButton = CreateWindowExW(0, L"BUTTON", L"Allow", kButtonStyle, 0, 0, 0, 0, window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kAllowButtonId)),
                                instance, nullptr);
  if (cancelButton == nullptr || allowButton == nullptr) {
    DestroyWindow(window);
    return false;
  }
  const auto self = reinterpret_cast<DWORD_PTR>(this);
  SetWindowSubclass(cancelButton, &PairingDialog::ButtonProc, kCancelButtonId, self);
  SetWindowSubclass(allowButton, &PairingDialog::ButtonProc, kAllowButtonId, self);

  CreateFonts();
  LayOutButtons();
  return true;
}

void PairingDialog::CreateFonts() {
  DeleteFonts();
  const auto make = [this](int points, int weight) {
    return CreateFontW(FontHeightForPoints(points, dpi), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  };
  buttonFont = make(11, 600);
  titleFont = make(18, 600);
  nameFont = make(13, 600);
  codeFont = make(34, 600);
  labelFont = make(10, 400);
  for (HWND button : {cancelButton, allowButton}) {
    if (button != nullptr)
      SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont), 0);
  }
}

void PairingDialog::DeleteFonts() {
  for (HFONT* font : {&buttonFont, &titleFont, &nameFont, &codeFont, &labelFont}) {
    if (*font != nullptr) DeleteObject(*font);
    *font = nullptr;
  }
}

void PairingDialog::LayOutButtons() {
  for (const ButtonPlace& place : kButtonPlaces) {
    HWND button = place.id == kAllowButtonId ? allowButton : cancelButton;
    if (button == nullptr) continue;
    SetWindowPos(button, nullptr, Scale(place.x), Scale(place.y), Scale(place.width),
                 Scale(place.height), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

int PairingDialog::Scale(int dip) const { return ScaleDip(dip, dpi); }

void PairingDialog::Paint() {
  PAINTSTRUCT paint{};
  HDC windowDc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  const int width = std::max<int>(1, client.right - client.left);
  const int height = std::max<int>(1, client.bottom - client.top);
  // Drawn off screen first, so the window never shows half a picture.
  HDC memory = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, width, height);
  if (memory != nullptr && bitmap != nullptr) {
    {
      Selected bitmapScope(memory, bitmap);
      PaintContent(memory, client);
      BitBlt(windowDc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    }
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  EndPaint(window, &paint);
}

void PairingDialog::PaintContent(HDC dc, const RECT& client) {
  const PairingVariant variant = PairingVariantFor(identityChanged);
  const auto box = [this](int left, int top, int right, int bottom) {
    return RECT{Scale(left), Scale(top), Scale(right), Scale(bottom)};
  };

  FillSolid(dc, client, kBackground);
  FillSolid(dc, RECT{0, 0, Scale(5), client.bottom}, variant.accent);

  RoundBox(dc, box(28, 26, 68, 66), Scale(20), variant.badgeFill, variant.badgeOutline, 1);
  {
    HPEN pen = CreatePen(PS_SOLID, Scale(2), variant.accent);
    {
      Selected penScope(dc, pen);
      Selected brushScope(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, Scale(42), Scale(43), Scale(54), Scale(56));
      Arc(dc, Scale(42), Scale(33), Scale(54), Scale(49), Scale(54), Scale(42), Scale(42),
          Scale(42));
    }
    DeleteObject(pen);
  }

  SetBkMode(dc, TRANSPARENT);
  constexpr UINT kLeft = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
  constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  Text(dc, variant.heading, box(84, 22, 444, 50), titleFont, kPrimaryText, kLeft);
  Text(dc, variant.subHeading, box(84, 50, 444, 72), labelFont, variant.subHeadingColour, kLeft);
  Text(dc, L"DEVICE", box(28, 82, 444, 103), labelFont, kSecondaryText, kLeft);
  Text(dc, deviceName, box(28, 101, 444, 126), nameFont, kPrimaryText, kLeft);

  RoundBox(dc, box(28, 139, 444, 225), Scale(10), kPanelFill, kPanelOutline, 1);
  Text(dc, code, box(42, 145, 430, 205), codeFont, kPrimaryText, kCentred);
  Text(dc, L"VERIFICATION CODE", box(42, 199, 430, 219), labelFont, kSecondaryText, kCentred);
  Text(dc, L"Only allow if the same code is visible on the other device.", box(28, 232, 444, 258),
       labelFont, kSecondaryText, kLeft);
}

void PairingDialog::DrawButton(const DRAWITEMSTRUCT& item) {
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const bool hot = hotButton == item.CtlID;
  const ButtonColours colours =
      PairingButtonColours(static_cast<int>(item.CtlID), pressed, hot, focused);
  HDC dc = item.hDC;
  const RECT& rect = item.rcItem;

  FillSolid(dc, rect, 0x000000);
  RoundBox(dc, rect, Scale(9), colours.fill, colours.outline, 1);

  wchar_t caption[32] = {};
  const int length = GetWindowTextW(item.hwndItem, caption, 32);
  RECT textBox = rect;
  if (pressed) OffsetRect(&textBox, 0, 1);
  SetBkMode(dc, TRANSPARENT);
  Text(dc, std::wstring(caption, std::max(length, 0)), textBox, buttonFont, colours.text,
       DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

  if (focused) {
    RECT focus = rect;
    InflateRect(&focus, -Scale(4), -Scale(4));
    DrawFocusRect(dc, &focus);
  }
}

void PairingDialog::Withdraw() {
  std::lock_guard lock(withdrawMutex);
  withdrawn = true;
  // Posted, not sent: the caller is another thread, which must not wait for this one's loop.
  if (withdrawTarget != nullptr) PostMessageW(withdrawTarget, WM_CLOSE, 0, 0);
}

void PairingDialog::Answer(bool allow) {
  done = true;
  if (allow) allowed = true;
  DestroyWindow(window);
}

bool PairingDialog::ClickFocusedButtonOnEnter(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
  // Keyboard messages are addressed to the window with the focus.
  if (message.hwnd == nullptr || (message.hwnd != allowButton && message.hwnd != cancelButton)) {
    return false;
  }
  const int id = GetDlgCtrlID(message.hwnd);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(message.hwnd));
  return true;
}

LRESULT CALLBACK PairingDialog::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  PairingDialog* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<PairingDialog*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window = hwnd;
  } else {
    self = reinterpret_cast<PairingDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return GuardedWindowCall(hwnd, message, 0,
                           [&] { return self->HandleMessage(hwnd, message, wParam, lParam); });
}

LRESULT PairingDialog::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == kAllowButtonId) {
        Answer(true);
        return 0;
      }
      if (LOWORD(wParam) == kCancelButtonId) {
        Answer(false);
        return 0;
      }
      break;
    case WM_CLOSE:
      Answer(false);
      return 0;
    case WM_DPICHANGED: {
      dpi = HIWORD(wParam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      CreateFonts();
      LayOutButtons();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCDESTROY:
      // However the window went (an answer, or destroyed from outside), the loop must end:
      // the pairing thread waits on it while it holds the process-wide confirmation lock.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      {
        std::lock_guard lock(withdrawMutex);
        withdrawTarget = nullptr;
      }
      window = nullptr;
      allowButton = nullptr;
      cancelButton = nullptr;
      done = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK PairingDialog::ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR subclassId, DWORD_PTR refData) {
  return GuardedWindowCall(hwnd, message, 0, [&] {
    return reinterpret_cast<PairingDialog*>(refData)->HandleButtonMessage(hwnd, message, wParam,
                                                                          lParam, subclassId);
  });
}

LRESULT PairingDialog::HandleButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR subclassId) {
  const auto id = static_cast<std::uint32_t>(GetDlgCtrlID(hwnd));
  switch (message) {
    case WM_MOUSEMOVE: {
      if (hotButton != id) {
        hotButton = id;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      TRACKMOUSEEVENT track{};
      track.cbSize = sizeof track;
      track.dwFlags = TME_LEAVE;
      track.hwndTrack = hwnd;
      TrackMouseEvent(&track);
      break;
    }
    case WM_MOUSELEAVE:
      if (hotButton == id) {
        hotButton = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &PairingDialog::ButtonProc, subclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace Quillbay::UI
