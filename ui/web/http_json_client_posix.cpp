// Host build: libcurl (the easy interface for the blocking post, the multi interface in 50 ms
// slices for the cancellable one), TLS 1.2 only, with its failures turned into the WinHTTP
// error numbers that the Windows build reports for the same causes.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "network/base/ascii_case.h"
#include "network/base/text_encoding.h"
#include "ui/web/host_https_options.h"
#include "ui/web/https_url.h"

namespace Quillbay::UI {
namespace {

using Clock = std::chrono::steady_clock;

// WinHTTP's numbers for the failures libcurl reports.
constexpr std::uint32_t kWinHttpTimeout = 12002;
constexpr std::uint32_t kWinHttpInternalError = 12004;
constexpr std::uint32_t kWinHttpNameNotResolved = 12007;
constexpr std::uint32_t kWinHttpCannotConnect = 12029;
constexpr std::uint32_t kWinHttpConnectionError = 12030;
constexpr std::uint32_t kWinHttpSecureFailure = 12175;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the callbacks collect during one exchange.
struct Exchange {
  bool keepBody = true;  // False: the body is read and thrown away.
  std::string body;
  bool bodyCapped = false;                // The body reached the limit and reading stopped there.
  std::optional<std::string> retryAfter;  // Of the last response's header block.
  char errorText[CURL_ERROR_SIZE] = {};
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  if (!exchange->keepBody) return bytes;
  const std::size_t room = kMaxResponseBodyBytes - exchange->body.size();
  if (bytes > room) {
    // What lies beyond the limit is not read: a short count ends the transfer here.
    exchange->body.append(data, room);
    exchange->bodyCapped = true;
    return 0;
  }
  exchange->body.append(data, bytes);
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (line.starts_with("HTTP/")) {
    exchange->retryAfter.reset();  // An interim response's headers do not count.
  } else if (line.size() >= kRetryAfter.size() &&
             Network::EqualsIgnoringAsciiCase(line.substr(0, kRetryAfter.size()), kRetryAfter)) {
    std::string_view value = line.substr(kRetryAfter.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    exchange->retryAfter = std::string(value);
  }
  return size * count;
}

std::uint32_t WinHttpError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return kWinHttpNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kWinHttpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kWinHttpTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return kWinHttpSecureFailure;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return kWinHttpConnectionError;
    default:
      return kWinHttpInternalError;
  }
}

HttpJsonResponse CurlFailure(CURLcode code, const Exchange& exchange) {
  const char* detail =
      exchange.errorText[0] != '\0' ? exchange.errorText : curl_easy_strerror(code);
  HttpJsonResponse response;
  response.error = L"code=" + std::to_wstring(WinHttpError(code)) + L" " +
                   Utf8ToWideReplacing(std::string(detail) + " (libcurl " +
                                       std::to_string(static_cast<int>(code)) + ")");
  return response;
}

HttpJsonResponse InvalidUrl() {
  HttpJsonResponse response;
  response.error = L"Invalid HTTPS URL";
  return response;
}

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One configured POST: the handle, its header list and what its callbacks collect.
struct Request {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::string target;
  Exchange exchange;
};

// Sets up the POST of `body` to the cracked URL with each phase bounded by `timeoutMs`; false
// when libcurl refuses an option.
bool Configure(Request& request, const HttpsUrl& url, const std::string& body,
               std::uint32_t timeoutMs, const HostHttpsOptions& options) {
  InitializeCurlOnce();
  request.easy.reset(curl_easy_init());
  CURL* easy = request.easy.get();
  if (easy == nullptr) return false;
  request.target =
      WideToUtf8(L"https://" + url.host + L":" + std::to_wstring(url.port) + ObjectPath(url));
  curl_slist* list = nullptr;
  // "Expect:" keeps libcurl from waiting for a 100 Continue before a large body.
  for (const char* header :
       {"Content-Type: application/json", "Accept: application/json", "Expect:"}) {
    curl_slist* longer = curl_slist_append(list, header);
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return false;
    }
    list = longer;
  }
  request.headers.reset(list);
  const long stallSeconds = std::max<long>(1, (static_cast<long>(timeoutMs) + 999) / 1000);
  bool ok = !request.target.empty();
  const auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, request.target.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_POST, 1L);
  set(CURLOPT_POSTFIELDS, body.data());
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_HTTPHEADER, list);
  set(CURLOPT_USERAGENT, "Quillbay Clipboard");
  set(CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  // A send or a receive that makes no progress for the time-out ends the exchange.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, stallSeconds);
  set(CURLOPT_ERRORBUFFER, request.exchange.errorText);
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, &request.exchange);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, &request.exchange);
  if (!options.trustedAuthorities.empty()) {
    set(CURLOPT_CAINFO, options.trustedAuthorities.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  return ok;
}

std::uint32_t ResponseStatus(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<std::uint32_t>(status);
}

}  // namespace

HttpJsonResponse SendJsonPost(const std::wstring& url, const std::string& body,
                              std::uint32_t timeoutMs, const HostHttpsOptions& options) {
  if (url.empty() || body.size() > std::numeric_limits<std::uint32_t>::max()) {
    HttpJsonResponse response;
    response.error = L"Invalid request";
    return response;
  }
  const std::optional<HttpsUrl> parts = CrackHttpsUrl(url);
  if (!parts) return InvalidUrl();
  Request request;
  if (!Configure(request, *parts, body, timeoutMs, options)) {
    return CurlFailure(CURLE_FAILED_INIT, request.exchange);
  }
  const CURLcode code = curl_easy_perform(request.easy.get());
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && request.exchange.bodyCapped)) {
    return CurlFailure(code, request.exchange);
  }
  HttpJsonResponse response;
  response.status = ResponseStatus(request.easy.get());
  response.body = std::move(request.exchange.body);
  return response;
}

HttpJsonResponse SendJsonPost(const std::wstring& url, const std::string& body,
                              std::uint32_t timeoutMs) {
  return SendJsonPost(url, body, timeoutMs, HostHttpsOptions{});
}

HttpJsonResponse PostJson(const std::wstring& url, const std::string& body, std::uint32_t timeoutMs,
                          const HostHttpsOptions& options) {
  HttpJsonResponse response = SendJsonPost(url, body, timeoutMs, options);
  LogPostFailure(url, response);
  return response;
}

HttpJsonResponse PostJsonAsync(const std::wstring& url, const std::string& body,
                               const std::atomic<bool>& cancel, const HostHttpsOptions& options) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAsyncDeadlineMs);
  if (cancel.load()) return MakeErrorResponse(kErrorOperationAborted);
  if (body.size() > std::numeric_limits<std::uint32_t>::max()) {
    return MakeErrorResponse(kErrorInvalidParameter);
  }
  const std::optional<HttpsUrl> parts = CrackHttpsUrl(url);
  if (!parts) return InvalidUrl();
  Request request;
  request.exchange.keepBody = false;
  if (!Configure(request, *parts, body, kAsyncPhaseTimeoutMs, options)) {
    return CurlFailure(CURLE_FAILED_INIT, request.exchange);
  }

  // Removed from the multi handle before either is cleaned up.
  const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                    &curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), request.easy.get()) != CURLM_OK) {
    return CurlFailure(CURLE_FAILED_INIT, request.exchange);
  }
  const auto detach = [&] { curl_multi_remove_handle(multi.get(), request.easy.get()); };
  for (;;) {
    if (cancel.load()) {
      detach();
      return MakeErrorResponse(kErrorOperationAborted);
    }
    if (Clock::now() >= deadline) {
      detach();
      return MakeErrorResponse(kErrorTimeout);
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      detach();
      return CurlFailure(CURLE_FAILED_INIT, request.exchange);
    }
    if (running == 0) break;
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kAsyncWaitSliceMs), nullptr);
  }
  CURLcode code = CURLE_FAILED_INIT;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) code = message->data.result;
  }
  detach();
  if (code != CURLE_OK) return CurlFailure(code, request.exchange);
  HttpJsonResponse response;
  response.status = ResponseStatus(request.easy.get());
  if (request.exchange.retryAfter) {
    response.retryAfter = RetryAfterSeconds(Utf8ToWideReplacing(*request.exchange.retryAfter));
  }
  return response;
}

HttpJsonResponse PostJsonAsync(const std::wstring& url, const std::string& body,
                               const std::atomic<bool>& cancel) {
  return PostJsonAsync(url, body, cancel, HostHttpsOptions{});
}

}  // namespace Quillbay::UI
