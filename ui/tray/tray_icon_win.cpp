// Win32: Shell_NotifyIconW for the tray icon, its tooltip and balloons; LoadImageW for the
// icon resources, at the size GetSystemMetricsForDpi gives for the DPI that shcore's
// GetDpiForMonitor reports for the taskbar's display.
#include <windows.h>

#include "ui/tray/tray_icon_win.h"

#include <shellapi.h>
#include <shellscalingapi.h>

#include <cwchar>

#include "resources/resource_ids.h"
#include "ui/tray/field_text.h"
#include "ui/tray/tray_window_win.h"

namespace Quillbay::UI {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kBalloonTimeoutMs = 3000;
// Under NOTIFYICON_VERSION_4 the Shell hides the standard tooltip unless the add or change that
// carries the tip also says NIF_SHOWTIP.
constexpr UINT kTipFlags = NIF_TIP | NIF_SHOWTIP;

template <std::size_t N>
void CopyField(wchar_t (&field)[N], const std::wstring& text) {
  const std::wstring cut = TruncateToUtf16Units(text, N - 1);
  wmemcpy(field, cut.c_str(), cut.size());
  field[cut.size()] = L'\0';
}

// The DPI of the display that shows the notification area. The system metrics of a process
// that is aware of each monitor's DPI keep the DPI the session started with, which is wrong
// once the primary display's scale changed, and on a taskbar of another scale.
UINT NotificationAreaDpi() {
  const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  const HMONITOR monitor = taskbar != nullptr
                               ? MonitorFromWindow(taskbar, MONITOR_DEFAULTTOPRIMARY)
                               : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 0;
  UINT y = 0;
  if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) &&
      x != 0) {
    return x;
  }
  const UINT system = GetDpiForSystem();
  return system != 0 ? system : USER_DEFAULT_SCREEN_DPI;
}

HICON LoadSmallIcon(HINSTANCE instance, int id, UINT dpi) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetricsForDpi(SM_CXSMICON, dpi),
                                       GetSystemMetricsForDpi(SM_CYSMICON, dpi), 0));
}

}  // namespace

TrayIcons LoadTrayIcons(HINSTANCE instance) {
  const UINT dpi = NotificationAreaDpi();
  return {LoadSmallIcon(instance, QUILLBAY_ICON_IDLE, dpi),
          LoadSmallIcon(instance, QUILLBAY_ICON_CONNECTED, dpi)};
}

void DestroyTrayIcons(TrayIcons& icons) {
  for (HICON* icon : {&icons.idle, &icons.connected}) {
    if (*icon != nullptr) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

NOTIFYICONDATAW TrayIcon::Data(UINT flags) const {
  NOTIFYICONDATAW data{};
  // The full current structure (976 bytes on x64), so the Shell reads every field we set.
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  data.uFlags = flags;
  return data;
}

bool TrayIcon::Add(HICON icon, const std::wstring& tooltip) const {
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | kTipFlags);
  data.uCallbackMessage = kTrayIconMessage;
  data.hIcon = icon;
  CopyField(data.szTip, tooltip);
  // NIM_ADD fails for an icon the Shell has already (an earlier add that timed out on a busy
  // Explorer may still have gone through); the same data then brings that one up to date.
  const bool added =
      Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  data.uVersion = NOTIFYICON_VERSION_4;
  const bool versioned = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  return added && versioned;
}

bool TrayIcon::SetIconAndTooltip(HICON icon, const std::wstring& tooltip) const {
  NOTIFYICONDATAW data = Data(NIF_ICON | kTipFlags);
  data.hIcon = icon;
  CopyField(data.szTip, tooltip);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool TrayIcon::SetTooltip(const std::wstring& tooltip) const {
  NOTIFYICONDATAW data = Data(kTipFlags);
  CopyField(data.szTip, tooltip);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool TrayIcon::ShowBalloon(const std::wstring& text) const {
  NOTIFYICONDATAW data = Data(NIF_INFO);
  data.dwInfoFlags = NIIF_INFO;
  data.uTimeout = kBalloonTimeoutMs;
  CopyField(data.szInfoTitle, L"Quillbay Clipboard");
  CopyField(data.szInfo, text);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool TrayIcon::HideBalloon() const {
  NOTIFYICONDATAW data = Data(NIF_INFO);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool TrayIcon::Remove() const {
  NOTIFYICONDATAW data = Data(0);
  return Shell_NotifyIconW(NIM_DELETE, &data) != FALSE;
}

}  // namespace Quillbay::UI
