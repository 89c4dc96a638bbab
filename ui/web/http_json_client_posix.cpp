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
// Also the fallback for each libcurl result that WinHttpError does not list, such as
// CURLE_FAILED_INIT.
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
  // PostJsonAsync clears this before the transfer starts, so its body stays empty however much
  // arrives.
  bool keepBody = true;  // False: the body is read and thrown away.
  std::string body;
  // Tells the deliberate stop in OnBody from a real write failure, since libcurl reports
  // CURLE_WRITE_ERROR for both.
  bool bodyCapped = false;                // The body reached the limit and reading stopped there.
  std::optional<std::string> retryAfter;  // Of the last response's header block.
  curl_off_t transferred = 0;             // Bytes sent and received so far.
  // libcurl writes here through a stored pointer, so the Exchange has to stay at one address while
  // the handle is in use.
  char errorText[CURL_ERROR_SIZE] = {};
};

// libcurl treats a return value other than the number of bytes offered as a write error. With
// 60000 bytes held and a chunk of 10000, room is 5536: that much is appended, bodyCapped is set
// and the 0 returned ends the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t bytes = size * count;
  if (!exchange->keepBody) return bytes;
  // Cannot wrap below zero, because the body is never grown past the limit. A body of exactly
  // 65536 bytes fits and does not set bodyCapped.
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

// Receives one header line per call, without a terminating null, so the line is viewed by its
// length. The full size is returned in each case, because a smaller one would abort the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (line.starts_with("HTTP/")) {
    exchange->retryAfter.reset();  // An interim response's headers do not count.
  } else if (line.size() >= kRetryAfter.size() &&
             Network::EqualsIgnoringAsciiCase(line.substr(0, kRetryAfter.size()), kRetryAfter)) {
    // Only the line ending is removed; the blank after the colon stays, and RetryAfterSeconds
    // skips it when it reads the number.
    std::string_view value = line.substr(kRetryAfter.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    exchange->retryAfter = std::string(value);
  }
  return size * count;
}

// Publishes the running totals that Drive compares between slices to detect a stalled exchange.
// Returning anything but 0 could make libcurl abort the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  static_cast<Exchange*>(user)->transferred = received + sent;
  return 0;
}

// Groups libcurl's results by cause, so that callers see one set of numbers on both builds: for
// example, every certificate and TLS failure listed here becomes 12175.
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

// Prefers the handle's own error text and falls back to libcurl's generic one when the buffer is
// empty. The original number is kept at the end: CURLE_COULDNT_CONNECT gives "code=12029", the
// text and "(libcurl 7)". The status stays 0.
HttpJsonResponse CurlFailure(CURLcode code, const Exchange& exchange) {
  const char* detail =
      exchange.errorText[0] != '\0' ? exchange.errorText : curl_easy_strerror(code);
  HttpJsonResponse response;
  response.error = L"code=" + std::to_wstring(WinHttpError(code)) + L" " +
                   Utf8ToWideReplacing(std::string(detail) + " (libcurl " +
                                       std::to_string(static_cast<int>(code)) + ")");
  return response;
}

// The number in the text is written out by hand and has to stay equal to kWinHttpTimeout.
HttpJsonResponse NoProgress(std::uint32_t timeoutMs) {
  HttpJsonResponse response;
  response.error = L"code=12002 no data went either way for " + std::to_wstring(timeoutMs) + L" ms";
  return response;
}

HttpJsonResponse InvalidUrl() {
  HttpJsonResponse response;
  response.error = L"Invalid HTTPS URL";
  return response;
}

// Concurrent first posts wait here until the one global initialisation has finished; later calls
// pass straight through.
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
  // The handle keeps pointers into `request` and to the bytes of `body`, which libcurl does not
  // copy for CURLOPT_POSTFIELDS. Both must therefore stay alive and in place until the exchange is
  // over.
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
    // A failed append returns null and leaves the old list allocated, so the result goes to a
    // second variable and the old list can still be freed.
    curl_slist* longer = curl_slist_append(list, header);
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return false;
    }
    list = longer;
  }
  // Ownership moves to the request because libcurl refers to the list during the transfer without
  // copying it.
  request.headers.reset(list);
  bool ok = !request.target.empty();
  // After the first refusal the remaining options are skipped and `ok` stays false.
  // curl_easy_setopt is variadic and does not convert its argument, so the values passed must
  // already have the type the option expects, hence 1L and the casts to long and curl_off_t.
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
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
  set(CURLOPT_XFERINFODATA, &request.exchange);
  set(CURLOPT_ERRORBUFFER, request.exchange.errorText);
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, &request.exchange);
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, &request.exchange);
  // The default certificate directory is cleared as well; otherwise its authorities would remain
  // trusted beside those in the file.
  if (!options.trustedAuthorities.empty()) {
    set(CURLOPT_CAINFO, options.trustedAuthorities.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  return ok;
}

// libcurl stores this value through a pointer to long, so it is read into one before it is
// narrowed.
std::uint32_t ResponseStatus(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<std::uint32_t>(status);
}

// Runs the exchange in slices of 50 ms. It ends with libcurl's result, or earlier with 995
// when `cancel` is set, 1460 at `deadline`, and 12002 when no byte went either way for
// `idleMs` (the per-phase time-out, as WinHTTP applies it to a send or a receive).
struct Outcome {
  // Stays a failure unless a finished transfer replaces it, so a multi handle that cannot be set
  // up or run is not mistaken for success.
  CURLcode code = CURLE_FAILED_INIT;
  // When this is not 0 the code above holds no result, so callers look here first.
  std::uint32_t abortedWith = 0;
};

// Each pass checks cancel, then the deadline, then idleness, and only then lets libcurl work, so a
// cancel wins when several apply. The callbacks run on this thread inside curl_multi_perform,
// which is why the Exchange needs no lock.
Outcome Drive(Request& request, const std::atomic<bool>* cancel, Clock::time_point deadline,
              std::uint32_t idleMs) {
  // Removed from the multi handle before either is cleaned up.
  const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                    &curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), request.easy.get()) != CURLM_OK) return {};
  Outcome outcome;
  // No byte total equals -1, so the first pass always counts as progress and starts the idle
  // clock.
  curl_off_t seen = -1;
  Clock::time_point lastProgress = Clock::now();
  for (;;) {
    if (cancel != nullptr && cancel->load()) {
      outcome.abortedWith = kErrorOperationAborted;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      outcome.abortedWith = kErrorTimeout;
      break;
    }
    // With idleMs at 10000 and the last change seen at 3 s, the exchange ends with 12002 at about
    // 13 s. A slow transfer that keeps moving bytes restarts the clock and is not cut off here.
    if (request.exchange.transferred != seen) {
      seen = request.exchange.transferred;
      lastProgress = now;
    } else if (now - lastProgress >= std::chrono::milliseconds(idleMs)) {
      outcome.abortedWith = kWinHttpTimeout;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) {
      int queued = 0;
      // One easy handle is attached, so the finished message found here carries this request's
      // result.
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) outcome.code = message->data.result;
      }
      break;
    }
    // Returns early when a socket is ready, so the slice delays only the notice of a cancel or a
    // time limit, not the data.
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kAsyncWaitSliceMs), nullptr);
  }
  curl_multi_remove_handle(multi.get(), request.easy.get());
  return outcome;
}

}  // namespace

HttpJsonResponse SendJsonPost(const std::wstring& url, const std::string& body,
                              std::uint32_t timeoutMs, const HostHttpsOptions& options) {
  // The size limit matches the Windows build, where WinHTTP takes body lengths as 32-bit numbers.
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
  // No cancel flag and an unreachable deadline: only the idle limit can end this exchange from
  // outside libcurl.
  const Outcome outcome = Drive(request, nullptr, Clock::time_point::max(), timeoutMs);
  if (outcome.abortedWith == kWinHttpTimeout) return NoProgress(timeoutMs);
  const CURLcode code = outcome.code;
  // A write error caused by the size cap counts as success: the status is valid and the first
  // 65536 bytes are returned.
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
  // Taken before anything else, so that cracking the URL and setting up the handle count towards
  // the 15 s.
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

  const Outcome outcome = Drive(request, &cancel, deadline, kAsyncPhaseTimeoutMs);
  if (outcome.abortedWith == kWinHttpTimeout) return NoProgress(kAsyncPhaseTimeoutMs);
  // Only 995 and 1460 are left here, as the idle time-out was answered above with its own text.
  if (outcome.abortedWith != 0) return MakeErrorResponse(outcome.abortedWith);
  const CURLcode code = outcome.code;
  if (code != CURLE_OK) return CurlFailure(code, request.exchange);
  HttpJsonResponse response;
  response.status = ResponseStatus(request.easy.get());
  // Read whatever the status is, so a 429 or 503 carries its delay to the caller; without the
  // header the delay stays 0.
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
