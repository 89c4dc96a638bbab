// Win32: Shell_NotifyIconW for the tray icon, its tooltip and balloons; LoadImageW for the
// icon resources.
#include <windows.h>

#include "ui/tray/tray_icon_win.h"

#include <shellapi.h>

#include <cwchar>

#include "resources/resource_ids.h"
#include "ui/tray/field_text.h"
#include "ui/tray/tray_window_win.h"

namespace Quillbay::UI {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kBalloonTimeoutMs = 3000;

template <std::size_t N>
void CopyField(wchar_t (&field)[N], const std::wstring& text) {
  const std::wstring cut = TruncateToUtf16Units(text, N - 1);
  wmemcpy(field, cut.c_str(), cut.size());
  field[cut.size()] = L'\0';
}

HICON LoadSmallIcon(HINSTANCE instance, int id) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                       0));
}

}  // namespace

TrayIcons LoadTrayIcons(HINSTANCE instance) {
  return {LoadSmallIcon(instance, QUILLBAY_ICON_IDLE),
          LoadSmallIcon(instance, QUILLBAY_ICON_CONNECTED)};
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
  NOTIFYICONDATAW data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = kTrayIconMessage;
  data.hIcon = icon;
  CopyField(data.szTip, tooltip);
  const bool added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  data.uVersion = NOTIFYICON_VERSION_4;
  const bool versioned = Shell_NotifyIconW(NIM_SETVERSION, &data) != FALSE;
  return added && versioned;
}

bool TrayIcon::SetIconAndTooltip(HICON icon, const std::wstring& tooltip) const {
  NOTIFYICONDATAW data = Data(NIF_ICON | NIF_TIP);
  data.hIcon = icon;
  CopyField(data.szTip, tooltip);
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool TrayIcon::SetTooltip(const std::wstring& tooltip) const {
  NOTIFYICONDATAW data = Data(NIF_TIP);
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
