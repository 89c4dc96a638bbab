#pragma once
// The program's one HTTPS client: a POST of a small UTF-8 JSON body to the web service, TLS 1.2
// only and without cookies (WinHTTP on Windows, libcurl on the host build). Both calls block the
// calling thread and are made from worker threads only, never from the UI thread; calls share
// no state and may run at the same time. Nothing is retried here: the callers decide.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Quillbay::UI {

// A post is delivered when error is empty and status is 200 to 299. Any HTTP status, 4xx and
// 5xx included, comes back with an empty error: only a failed exchange sets error.
struct HttpJsonResponse {
  std::uint32_t status = 0;  // 0 when no response was obtained.
  std::string body;          // PostJson only: at most kMaxResponseBodyBytes; empty on failure.
  std::wstring error;        // Empty when the exchange completed; else "Invalid request", "Invalid
                             // HTTPS URL", or "code=" N, a space and the error's text.
  double retryAfter = 0;     // PostJsonAsync only: Retry-After seconds in (0, 300]; else 0.
};

inline constexpr std::size_t kMaxResponseBodyBytes = 65536;  // The rest is not read.
inline constexpr double kMaxRetryAfterSeconds = 300;
inline constexpr std::uint32_t kAsyncPhaseTimeoutMs = 10000;  // Resolve, connect, send, receive.
inline constexpr std::uint32_t kAsyncDeadlineMs = 15000;      // The whole cancellable exchange.
inline constexpr std::uint32_t kAsyncWaitSliceMs = 50;        // How soon cancel takes effect.

// Error numbers the callers and tests meet in both builds (Win32 and WinHTTP numbers).
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorOperationAborted = 995;
inline constexpr std::uint32_t kErrorTimeout = 1460;

// SendJsonPost, then LogPostFailure; returns the result. `timeoutMs` bounds each phase
// (resolve, connect, send, receive).
HttpJsonResponse PostJson(const std::wstring& url, const std::string& body,
                          std::uint32_t timeoutMs);

// The synchronous exchange without the log line: status and up to kMaxResponseBodyBytes of body.
HttpJsonResponse SendJsonPost(const std::wstring& url, const std::string& body,
                              std::uint32_t timeoutMs);

// A post that `cancel` (set from another thread) or the 15 s deadline ends within 50 ms, with
// the error 995 or 1460. The response body is read and thrown away; the status and Retry-After
// are kept. It does not log: its caller logs with LogPostFailure.
HttpJsonResponse PostJsonAsync(const std::wstring& url, const std::string& body,
                               const std::atomic<bool>& cancel);

// Logs "POST failed endpoint=... status=... error=..." (tag "HTTPS", error level) unless the
// response is a success; the endpoint leaves out the query.
void LogPostFailure(const std::wstring& url, const HttpJsonResponse& response);

// Status 0, "code=" and the decimal code, a space and WindowsErrorText of the code.
HttpJsonResponse MakeErrorResponse(std::uint32_t code);

// The seconds of a Retry-After header value: its leading decimal number when finite and above
// 0, cut to 300; else 0 (an HTTP date, 0 or a negative number all give 0).
double RetryAfterSeconds(const std::wstring& headerValue);

}  // namespace Quillbay::UI
