/*
 * Widens the build's settings and makes post URLs from them, so that a caller gets either a
 * complete URL or none.
 */
#include "ui/web/web_service.h"

#include <utility>

#include "network/base/text_encoding.h"
#include "network/log/log.h"

// The build's settings (CMakeLists.txt passes them to this file alone); empty when not set.
#ifndef QUILLBAY_SERVICE_HOST
#define QUILLBAY_SERVICE_HOST ""
#endif
#ifndef QUILLBAY_WEBSITE_URL
#define QUILLBAY_WEBSITE_URL ""
#endif
#ifndef QUILLBAY_SUPPORT_ADDRESS
#define QUILLBAY_SUPPORT_ADDRESS ""
#endif

namespace Quillbay::UI {

WebServiceSettings BuildWebServiceSettings() {
  return {Utf8ToWide(QUILLBAY_SERVICE_HOST), Utf8ToWide(QUILLBAY_WEBSITE_URL),
          Utf8ToWide(QUILLBAY_SUPPORT_ADDRESS)};
}

WebService::WebService(WebServiceSettings serviceSettings)
    : settings(std::move(serviceSettings)),
      notConfiguredLogged(std::make_shared<std::atomic<bool>>(false)) {}

std::optional<std::wstring> WebService::Url(std::wstring_view path) const {
  if (!Configured()) {
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // arriving together just one logs.
    if (!notConfiguredLogged->exchange(true)) {
      Network::Log("HTTPS", "web services are not configured; nothing is posted");
    }
    return std::nullopt;
  }
  return L"https://" + settings.host + std::wstring(path);
}

}  // namespace Quillbay::UI
