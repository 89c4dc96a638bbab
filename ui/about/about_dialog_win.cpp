// Win32: the About window as a modeless dialog from the program's resources, its colours,
// owner-drawn buttons and glyph, the shell's "open" verb for the website, and the bug report's
// thread with its COM apartment.
#include <windows.h>

#include "ui/about/about_dialog_win.h"

#include <shellapi.h>

#include <system_error>
#include <utility>

#include "network/log/log.h"
#include "resources/resource_ids.h"
#include "ui/about/website_url.h"
#include "ui/apartment/single_threaded_apartment_win.h"
#include "ui/dark_dialog/dark_dialog_win.h"
#include "ui/window_guard/guarded_window_call_win.h"

namespace Quillbay::UI {
namespace {

constexpr char kTag[] = "App";
constexpr int kTitlePoints = 14;
constexpr wchar_t kCopyright[] = L"Copyright \u00A9 Quillbay. All rights reserved.";
constexpr wchar_t kNoWebsite[] = L"Website not configured";
constexpr COLORREF kTitleText = 0xFFFFFF;
constexpr COLORREF kOtherText = 0xAAAAAA;
constexpr COLORREF kGlyphLine = 0xF0F0F0;

bool OpenWithShell(HWND owner, const std::wstring& url) {
  const HINSTANCE result =
      ShellExecuteW(owner, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values of 32 and below are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

// A clipboard: the board, the clip on top and two lines of writing, in light strokes on black.
void DrawClipboardGlyph(const DRAWITEMSTRUCT& item) {
  const HDC dc = item.hDC;
  const int saved = SaveDC(dc);
  const int w = item.rcItem.right;
  const int h = item.rcItem.bottom;
  UINT dpi = GetDpiForWindow(item.hwndItem);
  if (dpi == 0) dpi = 96;
  FillRect(dc, &item.rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const HPEN pen = CreatePen(PS_SOLID, MulDiv(2, static_cast<int>(dpi), 96), kGlyphLine);
  SelectObject(dc, pen);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  RoundRect(dc, w / 4, h / 8, 3 * w / 4, 7 * h / 8, 8, 8);
  RoundRect(dc, 3 * w / 8, h / 16, 5 * w / 8, h / 4, 4, 4);
  for (const int y : {7 * h / 16, 10 * h / 16}) {
    MoveToEx(dc, 3 * w / 8, y, nullptr);
    LineTo(dc, 5 * w / 8, y);
  }
  RestoreDC(dc, saved);
  DeleteObject(pen);
}

}  // namespace

AboutDialog::AboutDialog(OpenUrl open, CheckAction check, ReportAction report,
                         Action feedbackAction, std::wstring websiteUrl, std::wstring versionText)
    : openUrl(open ? std::move(open) : OpenUrl(&OpenWithShell)),
      checkForUpdates(std::move(check)),
      bugReport(std::move(report)),
      feedback(std::move(feedbackAction)),
      website(std::move(websiteUrl)),
      version(std::move(versionText)) {}

AboutDialog::~AboutDialog() {
  if (window != nullptr) DestroyWindow(window);
  if (titleFont != nullptr) DeleteObject(titleFont);
  if (!reportThread.joinable()) return;
  bool ended = false;
  {
    std::lock_guard lock(report->mutex);
    report->window = nullptr;
    ended = report->ended;
  }
  // A report whose draft is still open is not waited for: quitting, or the end of the session,
  // must not wait for the user to close an e-mail. The thread touches only its shared state.
  if (ended) {
    reportThread.join();
  } else {
    reportThread.detach();
  }
}

bool AboutDialog::Show() {
  if (window == nullptr) {
    if (CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(QUILLBAY_DIALOG_ABOUT),
                           nullptr, &AboutDialog::DialogProc,
                           reinterpret_cast<LPARAM>(this)) == nullptr) {
      return false;
    }
    // WM_INITDIALOG stored the handle in `window`.
    CentreOnCursorMonitor(window);
  }
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  return true;
}

bool AboutDialog::PreTranslateMessage(const MSG& message) {
  if (window == nullptr || !IsWindowVisible(window)) return false;
  if (ClickFocusedButtonOnEnter(window, message,
                                {QUILLBAY_ABOUT_OPEN_WEBSITE, QUILLBAY_ABOUT_CHECK_UPDATE,
                                 QUILLBAY_ABOUT_BUG_REPORT, QUILLBAY_ABOUT_FEEDBACK})) {
    return true;
  }
  return IsDialogMessageW(window, const_cast<MSG*>(&message)) != FALSE;
}

INT_PTR CALLBACK AboutDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = DialogObject<AboutDialog>(dialog, message, lParam);
  if (self == nullptr) return FALSE;
  if (message == WM_INITDIALOG) self->window = dialog;
  return GuardedWindowCall(dialog, message, FALSE,
                           [&] { return self->HandleMessage(message, wParam, lParam); });
}

INT_PTR AboutDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
    case WM_CTLCOLORSTATIC:
      return OnColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.CtlID == QUILLBAY_ABOUT_GLYPH) {
        DrawClipboardGlyph(item);
      } else {
        DrawDialogButton(item, item.CtlID == QUILLBAY_ABOUT_CHECK_UPDATE);
      }
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      return TRUE;
    case WM_DPICHANGED:
      titleFont = ReplaceTitleFont(window, QUILLBAY_ABOUT_PRODUCT, kTitlePoints, titleFont);
      return FALSE;
    case kBugReportEndedMessage:
      OnBugReportEnded();
      return TRUE;
    case WM_NCDESTROY:
      if (report) {
        std::lock_guard lock(report->mutex);
        report->window = nullptr;
      }
      window = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void AboutDialog::OnInitDialog() {
  ApplyDarkFrame(window);
  titleFont = ReplaceTitleFont(window, QUILLBAY_ABOUT_PRODUCT, kTitlePoints, titleFont);
  SetDlgItemTextW(window, QUILLBAY_ABOUT_PRODUCT, L"Quillbay Clipboard");
  SetDlgItemTextW(window, QUILLBAY_ABOUT_VERSION, (L"Version " + version).c_str());
  SetDlgItemTextW(window, QUILLBAY_ABOUT_COPYRIGHT, kCopyright);
  const bool websiteOk = IsWebsiteUrl(website);
  SetDlgItemTextW(window, QUILLBAY_ABOUT_WEBSITE, websiteOk ? website.c_str() : kNoWebsite);
  EnableWindow(GetDlgItem(window, QUILLBAY_ABOUT_OPEN_WEBSITE), websiteOk);
  EnableWindow(GetDlgItem(window, QUILLBAY_ABOUT_CHECK_UPDATE), checkForUpdates != nullptr);
  EnableWindow(GetDlgItem(window, QUILLBAY_ABOUT_BUG_REPORT), bugReport != nullptr);
  EnableWindow(GetDlgItem(window, QUILLBAY_ABOUT_FEEDBACK), feedback != nullptr);
}

INT_PTR AboutDialog::OnColourStatic(HDC dc, HWND control) {
  SetTextColor(dc, GetDlgCtrlID(control) == QUILLBAY_ABOUT_PRODUCT ? kTitleText : kOtherText);
  SetBkColor(dc, 0x000000);
  return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
}

void AboutDialog::OnCommand(int id) {
  switch (id) {
    case QUILLBAY_ABOUT_OPEN_WEBSITE:
      if (IsWebsiteUrl(website) && !openUrl(window, website)) {
        Network::Log(kTag, "could not open the website; check the default browser settings");
      }
      break;
    case QUILLBAY_ABOUT_CHECK_UPDATE:
      if (checkForUpdates) {
        SetDlgItemTextW(window, QUILLBAY_ABOUT_STATUS, checkForUpdates(window).c_str());
      }
      break;
    case QUILLBAY_ABOUT_BUG_REPORT:
      StartBugReport();
      break;
    case QUILLBAY_ABOUT_FEEDBACK:
      if (feedback) feedback(window);
      break;
    case IDOK:
    case IDCANCEL:
      ShowWindow(window, SW_HIDE);
      break;
    default:
      break;
  }
}

// Simple MAPI with a dialog returns only when the user closes the draft: on the UI thread it
// would stop the clipboard, the menu and the transfer window meanwhile. The About window is
// disabled instead, so that the draft stays modal to it and no second report starts.
void AboutDialog::StartBugReport() {
  if (!bugReport || reportThread.joinable()) return;
  auto state = std::make_shared<ReportState>();
  state->window = window;
  EnableWindow(GetDlgItem(window, QUILLBAY_ABOUT_BUG_REPORT), FALSE);
  EnableWindow(window, FALSE);
  try {
    reportThread = std::thread([state, action = bugReport, owner = window] {
      std::optional<std::wstring> warning;
      {
        const SingleThreadedApartment apartment;
        try {
          warning = action(owner);
        } catch (...) {
          // Nothing may leave a thread: the report ends, and the window comes back.
          Network::Log(kTag, "bug report action failed", Network::kLogError);
        }
      }
      std::lock_guard lock(state->mutex);
      state->ended = true;
      state->warning = std::move(warning);
      if (state->window != nullptr) PostMessageW(state->window, kBugReportEndedMessage, 0, 0);
    });
  } catch (const std::system_error&) {
    Network::Log(kTag, "bug report action failed", Network::kLogError);
    EnableWindow(window, TRUE);
    EnableWindow(GetDlgItem(window, QUILLBAY_ABOUT_BUG_REPORT), TRUE);
    return;
  }
  report = std::move(state);
}

void AboutDialog::OnBugReportEnded() {
  if (!reportThread.joinable()) return;
  reportThread.join();  // It has ended: only its last lines after the post remained.
  std::optional<std::wstring> warning;
  {
    std::lock_guard lock(report->mutex);
    warning = std::move(report->warning);
  }
  report.reset();
  EnableWindow(window, TRUE);
  EnableWindow(GetDlgItem(window, QUILLBAY_ABOUT_BUG_REPORT), TRUE);
  if (warning) MessageBoxW(window, warning->c_str(), L"Bug Report", MB_ICONWARNING);
}

}  // namespace Quillbay::UI
