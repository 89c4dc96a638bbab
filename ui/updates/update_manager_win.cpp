// Win32: the tray window's existence and its quit request, and WinHttpCrackUrl for the feed URL
// check, so that the feed is read as WinHTTP reads URLs.
#include <windows.h>
#include <winhttp.h>

#include "ui/updates/update_manager.h"

namespace Quillbay::UI {

UpdateWindowOps PlatformUpdateWindowOps() {
  return {[](UpdateWindow window) { return IsWindow(reinterpret_cast<HWND>(window)) != FALSE; },
          [](UpdateWindow window, std::uint32_t message) {
            PostMessageW(reinterpret_cast<HWND>(window), message, 0, 0);
          }};
}

bool CracksAsUpdateFeedUrl(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = static_cast<DWORD>(-1);
  parts.dwPasswordLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
  return parts.nScheme == INTERNET_SCHEME_HTTPS && parts.dwHostNameLength > 0 &&
         parts.dwUserNameLength == 0 && parts.dwPasswordLength == 0;
}

}  // namespace Quillbay::UI
