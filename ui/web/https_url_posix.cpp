// Host build: libcurl's URL parser, the one the host client sends with.
#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "network/base/ascii_case.h"
#include "network/base/text_encoding.h"
#include "ui/web/https_url.h"

namespace Quillbay::UI {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// The part, or none when the URL has none.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  const std::unique_ptr<char, TextDeleter> owned(text);
  return std::string(text);
}

}  // namespace

std::optional<HttpsUrl> CrackHttpsUrl(const std::wstring& url) {
  const std::string utf8 = WideToUtf8(url);
  // libcurl reads "https:///x" as the host "x"; WinHTTP sees no host there, and neither do we.
  constexpr std::string_view kScheme = "https://";
  if (utf8.size() <= kScheme.size() ||
      !Network::EqualsIgnoringAsciiCase(std::string_view(utf8).substr(0, kScheme.size()),
                                        kScheme) ||
      std::string_view("/\\?#").find(utf8[kScheme.size()]) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, utf8.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> scheme = Part(parsed.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = Part(parsed.get(), CURLUPART_HOST);
  const std::optional<std::string> port = Part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme != "https" || !host || host->empty() || !port) return std::nullopt;
  HttpsUrl result;
  result.host = Utf8ToWide(*host);
  result.port = static_cast<std::uint16_t>(std::stoul(*port));
  result.path = Utf8ToWide(Part(parsed.get(), CURLUPART_PATH).value_or(""));
  if (const std::optional<std::string> query = Part(parsed.get(), CURLUPART_QUERY)) {
    result.extra = L"?" + Utf8ToWide(*query);
  }
  return result;
}

}  // namespace Quillbay::UI
