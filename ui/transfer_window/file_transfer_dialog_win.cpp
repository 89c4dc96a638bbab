// Win32: the file-transfer window (window class, owner-drawn buttons and lines of text with a
// hover subclass from comctl32, double-buffered GDI+ painting, the dark frame, the dark theme of
// the card's Cancel and the classic look of its check box, and a taskbar entry while it asks).
#include <windows.h>

#include "ui/transfer_window/file_transfer_dialog_win.h"

#include <commctrl.h>
#include <uxtheme.h>
// clang-format off
#include <objidl.h>  // GDI+ needs it first; a lean <windows.h> leaves it out.
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <utility>

#include "ui/pairing/dark_frame_win.h"
#include "ui/placement/cursor_monitor_placement_win.h"
#include "ui/transfer_window/transfer_window_look.h"
#include "ui/transfer_window/transfer_window_painter_win.h"
#include "ui/transfer_window/transfer_window_texts.h"
#include "ui/window_guard/guarded_window_call_win.h"

namespace Quillbay::UI {
namespace {

using Components::Files::ConflictChoice::kCancel;
using Components::Files::ConflictChoice::kRename;
using Components::Files::ConflictChoice::kReplace;
using Components::Files::ConflictChoice::kSkip;

constexpr wchar_t kClassName[] = L"QuillbayFileTransferDialog";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;

constexpr int kCardControlIds[] = {kReplaceButtonId, kRenameButtonId, kSkipButtonId,
                                   kApplyToAllCheckId, kCancelConflictButtonId};
// Every control the card shows: its options and its lines of text.
constexpr int kCardWindowIds[] = {
    kReplaceButtonId, kRenameButtonId, kSkipButtonId, kApplyToAllCheckId, kCancelConflictButtonId,
    kCardHeadlineId,  kCardFileNameId, kCardFolderId, kCardHintId,        kCardPromptId};
constexpr int kOptionIds[] = {kReplaceButtonId, kRenameButtonId, kSkipButtonId};
constexpr std::size_t kLabelReadLength = 32;

HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

void SetLabel(HWND control, const std::wstring& label) {
  wchar_t current[kLabelReadLength] = {};
  GetWindowTextW(control, current, static_cast<int>(kLabelReadLength));
  if (label != current) SetWindowTextW(control, label.c_str());
}

void SetText(HWND control, const std::wstring& text) {
  const int length = GetWindowTextLengthW(control);
  std::wstring current(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  current.resize(
      static_cast<std::size_t>(std::max(GetWindowTextW(control, current.data(), length + 1), 0)));
  if (text != current) SetWindowTextW(control, text.c_str());
}

void SetEnabled(HWND control, bool enabled) {
  if ((IsWindowEnabled(control) != FALSE) != enabled) EnableWindow(control, enabled);
}

void HideFocusRectangles(HWND window) {
  SendMessageW(window, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
}

}  // namespace

FileTransferDialog::FileTransferDialog(Clock clockFunction) : clock(std::move(clockFunction)) {
  if (!clock) clock = [] { return static_cast<std::uint64_t>(GetTickCount64()); };
  const Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr) != Gdiplus::Ok) gdiplusToken = 0;
  backgroundBrush = CreateSolidBrush(kWindowBackground);
}

FileTransferDialog::~FileTransferDialog() {
  if (window != nullptr) DestroyWindow(window);
  if (font != nullptr) DeleteObject(font);
  if (backgroundBrush != nullptr) DeleteObject(backgroundBrush);
  if (gdiplusToken != 0) Gdiplus::GdiplusShutdown(gdiplusToken);
}

void FileTransferDialog::Update(std::vector<Features::TransferStatus> rows, std::wstring peerName,
                                CancelCallback cancelTransfer,
                                std::optional<FileConflictRequest> conflict,
                                DecideCallback decideConflict) {
  if (gdiplusToken == 0) return;
  const TransferWindowPlan plan = model.Update(std::move(rows), std::move(peerName),
                                               std::move(conflict), clock(), window != nullptr);
  cancel = std::move(cancelTransfer);
  decide = std::move(decideConflict);
  if (!model.HasCard()) hoverId = 0;

  if (plan.hide) {
    if (window != nullptr) ShowWindow(window, SW_HIDE);
    ShowInTaskbar(false);
    return;
  }
  if (!plan.create) return;
  if (window == nullptr && !Create()) {
    model.CreationFailed();
    return;
  }
  if (plan.layoutChanged) {
    ResizeToContent();
    Layout();
  } else if (rowButtons.size() != model.Rows().size()) {
    Layout();
  }
  RefreshRowButtons();
  const std::wstring title = model.Title();
  wchar_t current[256] = {};
  GetWindowTextW(window, current, 256);
  if (title != current) SetWindowTextW(window, title.c_str());
  if (model.HasCard()) {
    RefreshCardControls();
    RefreshCardTexts();
  }
  ShowInTaskbar(model.HasCard());
  if (plan.raise) BringToFront(plan);
  if (plan.autoHide) ShowWindow(window, SW_HIDE);
  ++updateCount;
  InvalidateRect(window, nullptr, FALSE);
}

bool FileTransferDialog::PreTranslateMessage(const MSG& message) {
  if (window == nullptr) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
    // The dialog manager would send the default id for Enter, whichever button has the focus.
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window, focus)) {
      SendMessageW(focus, BM_CLICK, 0, 0);
      return true;
    }
  }
  if (!IsWindowVisible(window)) return false;
  return IsDialogMessageW(window, const_cast<MSG*>(&message)) != FALSE;
}

bool FileTransferDialog::Create() {
  if (gdiplusToken == 0) return false;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &FileTransferDialog::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return false;
  }

  const WindowOnMonitor placed = CreateOnCursorMonitor(
      [this](std::uint32_t atDpi) {
        // The client area is the whole window (WM_NCCALCSIZE).
        return SIZE{ScaleDip(kTransferWindowWidthDip, atDpi),
                    ScaleDip(TransferWindowHeightDip(model.Rows().size(), model.HasCard()), atDpi)};
      },
      [&](const RECT& bounds) {
        return CreateWindowExW(kExStyle, kClassName, kTransferWindowCreationTitle, kStyle,
                               bounds.left, bounds.top, bounds.right - bounds.left,
                               bounds.bottom - bounds.top, nullptr, nullptr, instance, this);
      });
  if (placed.window == nullptr) return false;
  // WM_NCCREATE stored the handle in `window`.
  dpi = placed.dpi;

  ApplyDarkFrame(window);
  ExtendFrameOnePixel(window);

  const auto make = [&](const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_TABSTOP | style, 0, 0, 0, 0, window,
                           ControlId(id), instance, nullptr);
  };
  hideButton = make(L"Hide transfer window", WS_VISIBLE | BS_OWNERDRAW, kHideButtonId);
  replaceButton = make(L"Replace", BS_OWNERDRAW, kReplaceButtonId);
  renameButton = make(L"Rename", BS_OWNERDRAW, kRenameButtonId);
  skipButton = make(L"Skip", BS_OWNERDRAW, kSkipButtonId);
  applyToAllCheck = make(L"Apply to all", BS_AUTOCHECKBOX, kApplyToAllCheckId);
  cancelConflictButton = make(L"Cancel", BS_PUSHBUTTON, kCancelConflictButtonId);
  for (int id : kCardLabelIds) {
    cardLabels.push_back(CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_OWNERDRAW | SS_NOPREFIX,
                                         0, 0, 0, 0, window, ControlId(id), instance, nullptr));
  }
  for (int id : kCardWindowIds) {
    if (CardControl(id) == nullptr || hideButton == nullptr) {
      DestroyWindow(window);
      return false;
    }
  }
  SetWindowTheme(cancelConflictButton, L"DarkMode_Explorer", nullptr);
  // A themed check box draws its text in the theme's colour, black even under the dark theme;
  // without a theme it takes the light text of WM_CTLCOLORSTATIC.
  SetWindowTheme(applyToAllCheck, L"", L"");
  const auto self = reinterpret_cast<DWORD_PTR>(this);
  for (int id : kOptionIds) {
    SetWindowSubclass(CardControl(id), &FileTransferDialog::OptionProc, static_cast<UINT_PTR>(id),
                      self);
  }
  Layout();
  return true;
}

int FileTransferDialog::WindowHeightPx() const {
  return ScaleDip(TransferWindowHeightDip(model.Rows().size(), model.HasCard()), dpi);
}

HWND FileTransferDialog::CardControl(int id) const {
  switch (id) {
    case kReplaceButtonId:
      return replaceButton;
    case kRenameButtonId:
      return renameButton;
    case kSkipButtonId:
      return skipButton;
    case kApplyToAllCheckId:
      return applyToAllCheck;
    case kCancelConflictButtonId:
      return cancelConflictButton;
    default:
      for (std::size_t i = 0; i < std::size(kCardLabelIds) && i < cardLabels.size(); ++i) {
        if (kCardLabelIds[i] == id) return cardLabels[i];
      }
      return nullptr;
  }
}

void FileTransferDialog::ResizeToContent() {
  SetWindowPos(window, nullptr, 0, 0, ScaleDip(kTransferWindowWidthDip, dpi), WindowHeightPx(),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FileTransferDialog::Layout() {
  HFONT previousFont = font;
  font = CreateFontW(-ScaleDip(13, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
  const auto place = [this](HWND control, const DipRect& dip) {
    const DipRect rect = ScaleRect(dip, dpi);
    SetWindowPos(control, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  };

  const std::vector<Features::TransferStatus>& rows = model.Rows();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  while (rowButtons.size() < rows.size()) {
    const int id = kFirstRowButtonId + static_cast<int>(rowButtons.size());
    HWND button =
        CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                        0, 0, 0, 0, window, ControlId(id), instance, nullptr);
    if (button == nullptr) break;
    rowButtons.push_back(button);
  }
  while (rowButtons.size() > rows.size()) {
    DestroyWindow(rowButtons.back());
    rowButtons.pop_back();
  }

  place(hideButton, HideButtonRect());
  const bool card = model.HasCard();
  for (std::size_t i = 0; i < rowButtons.size(); ++i) {
    place(rowButtons[i], RowButtonRect(i));
    SetLabel(rowButtons[i], RowButtonLabel(rows[i].phase));
    SetEnabled(rowButtons[i], RowButtonEnabled(rows[i].phase));
    ShowWindow(rowButtons[i], card ? SW_HIDE : SW_SHOWNOACTIVATE);
  }
  for (int id : kCardControlIds) place(CardControl(id), CardControlRect(id));
  for (int id : kCardLabelIds) place(CardControl(id), CardLabel(id).rect);
  for (int id : kCardWindowIds) ShowWindow(CardControl(id), card ? SW_SHOWNOACTIVATE : SW_HIDE);
  RefreshCardControls();
  if (previousFont != nullptr) DeleteObject(previousFont);
}

void FileTransferDialog::RefreshRowButtons() {
  const std::vector<Features::TransferStatus>& rows = model.Rows();
  for (std::size_t i = 0; i < rowButtons.size() && i < rows.size(); ++i) {
    SetLabel(rowButtons[i], RowButtonLabel(rows[i].phase));
    SetEnabled(rowButtons[i], RowButtonEnabled(rows[i].phase));
    // The face shows the phase even where label and state stay the same.
    InvalidateRect(rowButtons[i], nullptr, FALSE);
  }
}

void FileTransferDialog::RefreshCardControls() {
  for (int id : kCardControlIds) SetEnabled(CardControl(id), model.CardControlEnabled(id));
}

void FileTransferDialog::RefreshCardTexts() {
  const std::optional<FileConflictRequest>& request = model.Conflict();
  if (!request) return;
  SetText(CardControl(kCardHeadlineId), kConflictHeadline);
  SetText(CardControl(kCardFileNameId), ConflictFileName(request->path));
  SetText(CardControl(kCardFolderId), ConflictFolder(request->path));
  SetText(CardControl(kCardHintId), ConflictHint(request->replaceAllowed));
  SetText(CardControl(kCardPromptId), kConflictPrompt);
}

void FileTransferDialog::SetHover(int id) {
  if (hoverId == id) return;
  hoverId = id;
  // The options draw their own part of the panels, the window the panels' outlines.
  for (int option : kOptionIds) InvalidateRect(CardControl(option), nullptr, FALSE);
  InvalidateRect(window, nullptr, FALSE);
}

void FileTransferDialog::ShowInTaskbar(bool shown) {
  if (window == nullptr || shown == inTaskbar) return;
  inTaskbar = shown;
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  const LONG_PTR changed = shown ? (style & ~WS_EX_TOOLWINDOW) | WS_EX_APPWINDOW
                                 : (style & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW;
  // The taskbar reads the style when a window is shown: a visible one is shown again.
  const bool visible = IsWindowVisible(window) != FALSE;
  if (visible) ShowWindow(window, SW_HIDE);
  SetWindowLongPtrW(window, GWL_EXSTYLE, changed);
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (visible) ShowWindow(window, SW_SHOWNOACTIVATE);
}

// Activated again (from the taskbar or Alt+Tab) while the card asks: the keyboard goes to the
// option it was on, or to the card's first choice, not to the window itself.
void FileTransferDialog::OnActivate(bool active) {
  const HWND focus = GetFocus();
  if (!active) {
    lastFocus = focus != nullptr && IsChild(window, focus) ? focus : nullptr;
    return;
  }
  if (!model.HasCard() || model.Committed()) return;
  if (lastFocus != nullptr && IsWindowVisible(lastFocus) && IsWindowEnabled(lastFocus)) {
    SetFocus(lastFocus);
  } else {
    SetFocus(renameButton);
  }
}

void FileTransferDialog::BringToFront(const TransferWindowPlan& plan) {
  if (plan.newCard) {
    CheckDlgButton(window, kApplyToAllCheckId, BST_UNCHECKED);
    lastFocus = nullptr;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  SetActiveWindow(window);
  switch (plan.focus) {
    case TransferWindowFocus::kRename:
      SetFocus(renameButton);
      break;
    case TransferWindowFocus::kRowButton:
      SetFocus(plan.focusRow < rowButtons.size() ? rowButtons[plan.focusRow] : window);
      break;
    case TransferWindowFocus::kWindow:
      SetFocus(window);
      break;
  }
  if (model.HasCard()) {
    HideFocusRectangles(window);
    // Windows keeps the foreground from a program in the background: the taskbar entry
    // flashes until the user comes.
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
  }
}

void FileTransferDialog::CancelRow(std::size_t index) {
  const std::optional<std::string> transferId = model.CancelRow(index);
  if (!transferId) return;
  if (index < rowButtons.size()) {
    SetLabel(rowButtons[index], RowButtonLabel(model.Rows()[index].phase));
    EnableWindow(rowButtons[index], FALSE);
  }
  InvalidateRect(window, nullptr, FALSE);
  if (cancel) cancel(*transferId);
}

void FileTransferDialog::Commit(std::uint32_t choice) {
  const bool applyToAll = IsDlgButtonChecked(window, kApplyToAllCheckId) == BST_CHECKED;
  const std::optional<TransferWindowModel::Answer> answer = model.Commit(choice, applyToAll);
  if (!answer) return;
  RefreshCardControls();
  SetHover(0);
  InvalidateRect(window, nullptr, FALSE);
  if (decide) decide(answer->requestId, answer->decision);
}

void FileTransferDialog::CloseCommand() {
  if (model.HasCard()) {
    Commit(kCancel);
  } else {
    ShowWindow(window, SW_HIDE);
  }
}

void FileTransferDialog::Paint() {
  PAINTSTRUCT paint{};
  HDC windowDc = BeginPaint(window, &paint);
  PaintInto(windowDc);
  EndPaint(window, &paint);
}

void FileTransferDialog::PaintInto(HDC target) {
  RECT client{};
  GetClientRect(window, &client);
  const int width = std::max<int>(1, client.right - client.left);
  const int height = std::max<int>(1, client.bottom - client.top);
  // Drawn off screen first, so the window never shows half a picture.
  HDC memory = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    PaintTransferWindow(memory, width, height, {&model, dpi, updateCount, hoverId});
    BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
}

void FileTransferDialog::OnDrawItem(const DRAWITEMSTRUCT& item) {
  if (item.CtlID == kHideButtonId) {
    DrawHideButton(item, dpi);
    return;
  }
  const int id = static_cast<int>(item.CtlID);
  if (id == kReplaceButtonId || id == kRenameButtonId || id == kSkipButtonId) {
    DrawOptionButton(item, dpi, hoverId == id);
    return;
  }
  if (CardLabel(id).id != 0) {
    DrawCardLabel(item, dpi);
    return;
  }
  const std::size_t index = item.CtlID - kFirstRowButtonId;
  if (item.CtlID >= kFirstRowButtonId && index < model.Rows().size()) {
    DrawRowButton(item, dpi, model.Rows()[index]);
  }
}

LRESULT CALLBACK FileTransferDialog::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  FileTransferDialog* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<FileTransferDialog*>(
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window = hwnd;
  } else {
    self = reinterpret_cast<FileTransferDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return GuardedWindowCall(hwnd, message, 0,
                           [&] { return self->HandleMessage(message, wParam, lParam); });
}

LRESULT FileTransferDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = window;
  switch (message) {
    case WM_NCCALCSIZE:
      // The client area is the whole window; the program draws its own header.
      return 0;
    case WM_NCHITTEST: {
      POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd, &point);
      return point.y < ScaleDip(kHeaderDragHeightDip, dpi) ? HTCAPTION : HTCLIENT;
    }
    case WM_CLOSE:
      CloseCommand();
      return 0;
    case WM_COMMAND: {
      if (HIWORD(wParam) != BN_CLICKED) break;
      const int id = LOWORD(wParam);
      switch (id) {
        case IDCANCEL:
        case kHideButtonId:
          CloseCommand();
          return 0;
        case kReplaceButtonId:
          Commit(kReplace);
          return 0;
        case kRenameButtonId:
          Commit(kRename);
          return 0;
        case kSkipButtonId:
          Commit(kSkip);
          return 0;
        case kCancelConflictButtonId:
          Commit(kCancel);
          return 0;
        default:
          break;
      }
      if (id >= kFirstRowButtonId &&
          static_cast<std::size_t>(id - kFirstRowButtonId) < rowButtons.size()) {
        CancelRow(static_cast<std::size_t>(id - kFirstRowButtonId));
        return 0;
      }
      break;
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      if (!model.HasCard()) break;
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      SetTextColor(reinterpret_cast<HDC>(wParam), kPrimaryText);
      return reinterpret_cast<LRESULT>(backgroundBrush);
    case WM_DPICHANGED: {
      dpi = HIWORD(wParam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   ScaleDip(kTransferWindowWidthDip, dpi), WindowHeightPx(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_ACTIVATE:
      OnActivate(LOWORD(wParam) != WA_INACTIVE);
      if (LOWORD(wParam) != WA_INACTIVE && model.HasCard() && !model.Committed()) return 0;
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_PRINTCLIENT:
      // Themed controls draw the window behind them first (the option panels show through
      // the command links); the DC's origin is already moved to the control.
      PaintInto(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      window = nullptr;
      hideButton = replaceButton = renameButton = skipButton = nullptr;
      applyToAllCheck = cancelConflictButton = nullptr;
      rowButtons.clear();
      cardLabels.clear();
      lastFocus = nullptr;
      inTaskbar = false;
      hoverId = 0;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK FileTransferDialog::OptionProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam, UINT_PTR subclassId,
                                                DWORD_PTR refData) {
  return GuardedWindowCall(hwnd, message, 0, [&] {
    return reinterpret_cast<FileTransferDialog*>(refData)->HandleOptionMessage(
        hwnd, message, wParam, lParam, subclassId);
  });
}

LRESULT FileTransferDialog::HandleOptionMessage(HWND option, UINT message, WPARAM wParam,
                                                LPARAM lParam, UINT_PTR subclassId) {
  const int id = GetDlgCtrlID(option);
  switch (message) {
    case WM_MOUSEMOVE:
      if (IsWindowEnabled(option)) {
        HideFocusRectangles(window);
        SetHover(id);
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = option;
        TrackMouseEvent(&track);
      }
      break;
    case WM_MOUSELEAVE:
      if (hoverId == id) SetHover(0);
      break;
    case WM_SETCURSOR:
      if (IsWindowEnabled(option)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(option, &FileTransferDialog::OptionProc, subclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(option, message, wParam, lParam);
}

}  // namespace Quillbay::UI
