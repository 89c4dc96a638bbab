/*
 * Both functions join the parts of a cracked URL; EndpointText cracks its text first, so the port
 * shows even when the URL names none.
 */
#include "ui/web/https_url.h"

namespace Quillbay::UI {

std::wstring ObjectPath(const HttpsUrl& url) {
  const std::wstring object = url.path + url.extra;
  return object.empty() ? L"/" : object;
}

std::wstring EndpointText(const std::wstring& url) {
  const std::optional<HttpsUrl> parts = CrackHttpsUrl(url);
  if (!parts) return L"<invalid>";
  return L"https://" + parts->host + L":" + std::to_wstring(parts->port) + parts->path;
}

}  // namespace Quillbay::UI
