// Win32: WinHttpCrackUrl, so that the check and the request see the URL as WinHTTP does.
#include <windows.h>
#include <winhttp.h>

#include "ui/web/https_url.h"

namespace Quillbay::UI {

std::optional<HttpsUrl> CrackHttpsUrl(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 ask for pointers into the URL itself rather than copies.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    return std::nullopt;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTPS || parts.lpszHostName == nullptr ||
      parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  HttpsUrl result;
  result.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  result.port = parts.nPort;
  if (parts.lpszUrlPath != nullptr) result.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) {
    result.extra.assign(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  }
  return result;
}

}  // namespace Quillbay::UI
