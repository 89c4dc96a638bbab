/*
 * Holds the parts of the HTTPS client that do not depend on the HTTP library. PostJson runs the
 * blocking exchange and passes its result through LogPostFailure before handing it back unchanged.
 * The other functions turn an error number into a failed response and a Retry-After value into
 * bounded seconds. They keep no state between calls.
 */
#include "ui/web/http_json_client.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "network/log/log.h"
#include "ui/web/https_url.h"
#include "ui/web/windows_error_text.h"

namespace Quillbay::UI {

HttpJsonResponse PostJson(const std::wstring& url, const std::string& body,
                          std::uint32_t timeoutMs) {
  HttpJsonResponse response = SendJsonPost(url, body, timeoutMs);
  LogPostFailure(url, response);
  return response;
}

void LogPostFailure(const std::wstring& url, const HttpJsonResponse& response) {
  // A 404 has an empty error but still fails the status test, so it is logged as "non-success HTTP
  // status".
  if (response.error.empty() && response.status >= 200 && response.status <= 299) return;
  const std::wstring error = response.error.empty() ? L"non-success HTTP status" : response.error;
  Network::LogWide("HTTPS",
                   L"POST failed endpoint=" + EndpointText(url) + L" status=" +
                       std::to_wstring(response.status) + L" error=" + error,
                   Network::kLogError);
}

HttpJsonResponse MakeErrorResponse(std::uint32_t code) {
  HttpJsonResponse response;
  response.error = L"code=" + std::to_wstring(code) + L" " + WindowsErrorText(code);
  return response;
}

double RetryAfterSeconds(const std::wstring& headerValue) {
  // As the C library reads a number: leading white space skipped, the longest number taken;
  // an HTTP date has none and gives 0.
  const double value = std::wcstod(headerValue.c_str(), nullptr);
  // "1e999" reads as infinity and gives 0, not the cap; "900" passes this test and is then cut to
  // 300.
  if (!std::isfinite(value) || value <= 0) return 0;
  return std::min(value, kMaxRetryAfterSeconds);
}

}  // namespace Quillbay::UI
