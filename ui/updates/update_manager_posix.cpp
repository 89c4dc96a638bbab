// Host build: no windows, so no quit request can be addressed; libcurl's URL parser for the
// feed URL check, behind the web client's own https check.
#include <curl/curl.h>

#include <memory>

#include "network/base/text_encoding.h"
#include "ui/updates/update_manager.h"
#include "ui/web/https_url.h"

namespace Quillbay::UI {

UpdateWindowOps PlatformUpdateWindowOps() {
  return {[](UpdateWindow) { return false; }, [](UpdateWindow, std::uint32_t) {}};
}

bool CracksAsUpdateFeedUrl(const std::wstring& url) {
  if (!CrackHttpsUrl(url)) return false;
  const std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, WideToUtf8(url).c_str(), 0) != CURLUE_OK) {
    return false;
  }
  // A user name or a password, even an empty one, is a part the URL has.
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
    char* text = nullptr;
    const CURLUcode found = curl_url_get(parsed.get(), part, &text, 0);
    const bool empty = text == nullptr || *text == '\0';
    curl_free(text);
    if (found == CURLUE_OK && !empty) return false;
  }
  return true;
}

}  // namespace Quillbay::UI
