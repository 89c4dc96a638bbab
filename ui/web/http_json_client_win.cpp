// Win32: WinHTTP, synchronously for PostJson and in asynchronous mode for PostJsonAsync, whose
// waits are cut into 50 ms slices so that a cancel flag or the deadline ends them at once.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "network/log/log.h"
#include "ui/web/http_json_client.h"
#include "ui/web/https_url.h"

namespace Quillbay::UI {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kUserAgent[] = L"Quillbay Clipboard";
constexpr wchar_t kHeaders[] = L"Content-Type: application/json\r\nAccept: application/json\r\n";
constexpr DWORD kTls12Only = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
// The statuses the request waits on, and the secure failure, whose reason bits (an untrusted
// root, a name that does not match, an expired certificate...) are logged when a request fails.
constexpr DWORD kStatusCallbackMask = 0x097E0C00 | WINHTTP_CALLBACK_FLAG_SECURE_FAILURE;
// Counted in bytes, as WinHTTP counts: room for 128 wide characters. A longer value makes the
// query fail, and the delay stays 0.
constexpr DWORD kRetryAfterBufferBytes = 256;
constexpr DWORD kDrainBufferBytes = 8192;

// Sole owner of a WinHTTP handle, closed when the scope ends. It does not wait for callbacks, so
// the asynchronous request uses AsyncRequestHandle instead.
class WinHttpHandle {
 public:
  explicit WinHttpHandle(HINTERNET handle = nullptr) : handle(handle) {}
  ~WinHttpHandle() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
  WinHttpHandle(const WinHttpHandle&) = delete;
  WinHttpHandle& operator=(const WinHttpHandle&) = delete;
  HINTERNET Get() const { return handle; }

 private:
  HINTERNET handle;
};

// Lives in PostJsonAsync's frame; WinHTTP's threads reach it through the request's context.
struct RequestContext {
  HANDLE completion = nullptr;  // Manual reset: the step under way has finished.
  HANDLE closing = nullptr;     // Manual reset: the request handle is closing.
  // Not cleared between steps: the first request error ends the exchange.
  std::atomic<DWORD> error{0};  // The request error, 0 while none came.
  // Size of the last finished read; 0 marks the end of the response body.
  std::atomic<DWORD> bytesRead{0};
  std::atomic<DWORD> secureFailure{0};  // WINHTTP_CALLBACK_STATUS_FLAG_* of a failed TLS check.
};

// Closes whichever of the two events were created. It has to be declared before the request
// handle, so that it is destroyed after it: the request's destructor still waits on the closing
// event.
class RequestEvents {
 public:
  explicit RequestEvents(RequestContext& context) : context(context) {}
  ~RequestEvents() {
    if (context.completion != nullptr) CloseHandle(context.completion);
    if (context.closing != nullptr) CloseHandle(context.closing);
  }
  RequestEvents(const RequestEvents&) = delete;
  RequestEvents& operator=(const RequestEvents&) = delete;

 private:
  RequestContext& context;
};

// Closes the request and, once its status callback is installed, waits for the closing
// notification: after that no callback can touch the context, which dies with the frame.
class AsyncRequestHandle {
 public:
  AsyncRequestHandle(HINTERNET handle, RequestContext& context)
      : handle(handle), context(context) {}
  ~AsyncRequestHandle() {
    if (handle == nullptr) return;
    WinHttpCloseHandle(handle);
    // Closing an asynchronous handle returns before WinHTTP has finished with it, hence the wait.
    // Without an installed callback nothing would set the event and the wait would never end,
    // which is what the flag prevents.
    if (callbackInstalled) WaitForSingleObject(context.closing, INFINITE);
  }
  AsyncRequestHandle(const AsyncRequestHandle&) = delete;
  AsyncRequestHandle& operator=(const AsyncRequestHandle&) = delete;
  HINTERNET Get() const { return handle; }
  // To be called as soon as WinHttpSetStatusCallback has succeeded, before any return that would
  // destroy the request.
  void CallbackInstalled() { callbackInstalled = true; }

 private:
  HINTERNET handle;
  RequestContext& context;
  bool callbackInstalled = false;
};

// Turns WinHTTP's notifications into the events and numbers of the RequestContext. For
// PostJsonAsync it can run on WinHTTP's threads while the caller waits, so shared values are
// atomic and are stored before the event that announces them is set.
void CALLBACK OnRequestStatus(HINTERNET, DWORD_PTR contextValue, DWORD status, LPVOID information,
                              DWORD informationLength) {
  auto* context = reinterpret_cast<RequestContext*>(contextValue);
  if (context == nullptr) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      SetEvent(context->closing);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      context->error.exchange(static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError);
      SetEvent(context->completion);
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      // The reasons are only kept here; the request error that follows is what wakes the waiter,
      // which then logs them.
      if (information != nullptr && informationLength >= sizeof(DWORD)) {
        context->secureFailure.exchange(*static_cast<const DWORD*>(information));
      }
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      // For a finished read, the length argument is the number of bytes placed in the caller's
      // buffer.
      context->bytesRead.exchange(informationLength);
      SetEvent(context->completion);
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    // Sending, receiving the headers and reading all signal the same event. That works because one
    // step runs at a time and the event is reset before the next begins.
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      SetEvent(context->completion);
      break;
    default:
      break;
  }
}

// Writes the reason bits as fixed-width hexadecimal, so 8 becomes 0x00000008; nothing is logged
// when no reasons were reported.
void LogSecureFailure(const RequestContext& context) {
  const DWORD reasons = context.secureFailure.load();
  if (reasons == 0) return;
  char bits[16] = {};
  std::snprintf(bits, sizeof bits, "0x%08lX", static_cast<unsigned long>(reasons));
  Network::Log("HTTPS", std::string("TLS certificate check failed reasons=") + bits,
               Network::kLogError);
}

// 0 once the step has completed without a request error; else why it did not.
DWORD WaitForRequestEvent(const std::atomic<bool>& cancel, Clock::time_point deadline,
                          RequestContext& context) {
  // Catches a cancel that was set while the previous step was completing, when the loop below
  // returned without looking at the flag.
  if (cancel.load()) return ERROR_OPERATION_ABORTED;
  for (;;) {
    // Checked before each slice, so the wait can overrun the deadline by about one slice of 50 ms.
    // Once the deadline has passed, the step fails even if its event is already set.
    if (Clock::now() >= deadline) return ERROR_TIMEOUT;
    const DWORD waited = WaitForSingleObject(context.completion, kAsyncWaitSliceMs);
    if (waited == WAIT_OBJECT_0) {
      const DWORD error = context.error.load();
      if (error == ERROR_WINHTTP_SECURE_FAILURE) LogSecureFailure(context);
      return error;
    }
    // Neither signalled nor timed out means that the wait itself failed.
    if (waited != WAIT_TIMEOUT) return GetLastError();
    if (cancel.load()) return ERROR_OPERATION_ABORTED;
  }
}

// Use directly after the failing call. In a return statement the error is read before the local
// handles are closed, so their cleanup cannot replace it.
HttpJsonResponse LastErrorResponse() { return MakeErrorResponse(GetLastError()); }

HttpJsonResponse InvalidUrl() {
  HttpJsonResponse response;
  response.error = L"Invalid HTTPS URL";
  return response;
}

// The number flag makes WinHTTP convert the status to a DWORD, so no text is parsed. On failure
// `status` is left as it was.
bool QueryStatus(HINTERNET request, std::uint32_t& status) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &value, &size, WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  status = value;
  return true;
}

// Has to be applied to each request before it is sent; it turns off WinHTTP's automatic cookie
// handling for that request.
bool DisableCookies(HINTERNET request) {
  DWORD feature = WINHTTP_DISABLE_COOKIES;
  return WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
}

// A session with the automatic proxy, `timeoutMs` for each phase and TLS 1.2 alone; null with
// the failure in GetLastError.
HINTERNET OpenSession(DWORD flags, int timeoutMs) {
  HINTERNET session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, flags);
  if (session == nullptr) return nullptr;
  DWORD protocols = kTls12Only;
  // The four values are the resolve, connect, send and receive limits, in that order. Both
  // settings are made on the session, so the requests opened from it inherit them.
  if (!WinHttpSetTimeouts(session, timeoutMs, timeoutMs, timeoutMs, timeoutMs) ||
      !WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    // Closing the session may change the thread's last error, so it is saved and put back for
    // LastErrorResponse.
    const DWORD error = GetLastError();
    WinHttpCloseHandle(session);
    SetLastError(error);
    return nullptr;
  }
  return session;
}

}  // namespace

HttpJsonResponse SendJsonPost(const std::wstring& url, const std::string& body,
                              std::uint32_t timeoutMs) {
  if (url.empty() || body.size() > std::numeric_limits<DWORD>::max()) {
    HttpJsonResponse response;
    response.error = L"Invalid request";
    return response;
  }
  const std::optional<HttpsUrl> parts = CrackHttpsUrl(url);
  if (!parts) return InvalidUrl();

  // WinHTTP takes signed times, and a large value would turn negative: 3000000000 is cut to
  // 2147483647.
  const int timeout = static_cast<int>(std::min<std::uint32_t>(
      timeoutMs, static_cast<std::uint32_t>(std::numeric_limits<int>::max())));
  const WinHttpHandle session(OpenSession(0, timeout));
  if (session.Get() == nullptr) return LastErrorResponse();
  const WinHttpHandle connection(
      WinHttpConnect(session.Get(), parts->host.c_str(), parts->port, 0));
  if (connection.Get() == nullptr) return LastErrorResponse();
  const std::wstring object = ObjectPath(*parts);
  // Only its secure-failure reasons are used here: the calls below wait by themselves. It
  // outlives the request, whose callbacks come on this thread during those calls.
  RequestContext context;
  const WinHttpHandle request(WinHttpOpenRequest(connection.Get(), L"POST", object.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 WINHTTP_FLAG_SECURE));
  if (request.Get() == nullptr || !DisableCookies(request.Get())) return LastErrorResponse();
  RequestContext* contextPointer = &context;
  // The context is attached before the callback so that notifications can find it. The mask asks
  // for secure failures alone, so the handler does not touch the event handles, which are null in
  // this context.
  if (!WinHttpSetOption(request.Get(), WINHTTP_OPTION_CONTEXT_VALUE, &contextPointer,
                        sizeof contextPointer) ||
      WinHttpSetStatusCallback(request.Get(), OnRequestStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return LastErrorResponse();
  }

  const auto length = static_cast<DWORD>(body.size());
  // The length -1 makes WinHTTP measure the null-terminated header text. The whole body goes with
  // this call, so the optional length and the total length are the same.
  if (!WinHttpSendRequest(request.Get(), kHeaders, static_cast<DWORD>(-1),
                          const_cast<char*>(body.data()), length, length, 0) ||
      !WinHttpReceiveResponse(request.Get(), nullptr)) {
    // The log line leaves the thread's last error as it was.
    if (GetLastError() == ERROR_WINHTTP_SECURE_FAILURE) LogSecureFailure(context);
    return LastErrorResponse();
  }
  HttpJsonResponse response;
  if (!QueryStatus(request.Get(), response.status)) return LastErrorResponse();
  // Reads until the server has no more or the limit is reached. With 60000 bytes held and 9000
  // available, `wanted` is 5536 and the loop ends once they are read. A failed read returns an
  // error response without the status or the part already received.
  while (response.body.size() < kMaxResponseBodyBytes) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.Get(), &available)) return LastErrorResponse();
    if (available == 0) break;
    const std::size_t had = response.body.size();
    const auto wanted =
        static_cast<DWORD>(std::min<std::size_t>(available, kMaxResponseBodyBytes - had));
    // Grown first so that WinHTTP can write straight into the string, then trimmed to the bytes
    // that really came.
    response.body.resize(had + wanted);
    DWORD read = 0;
    if (!WinHttpReadData(request.Get(), response.body.data() + had, wanted, &read)) {
      return LastErrorResponse();
    }
    response.body.resize(had + read);
    if (read == 0) break;
  }
  return response;  // The handles close in reverse order: request, connection, session.
}

HttpJsonResponse PostJsonAsync(const std::wstring& url, const std::string& body,
                               const std::atomic<bool>& cancel) {
  // One deadline is shared by all the waits below, so time spent sending leaves less for the
  // headers and the body.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAsyncDeadlineMs);
  if (cancel.load()) return MakeErrorResponse(ERROR_OPERATION_ABORTED);
  if (body.size() > std::numeric_limits<DWORD>::max()) {
    return MakeErrorResponse(ERROR_INVALID_PARAMETER);
  }
  const std::optional<HttpsUrl> parts = CrackHttpsUrl(url);
  if (!parts) return InvalidUrl();

  // The asynchronous flag on the session makes the send, receive and read calls below return once
  // started; their results arrive through OnRequestStatus.
  const WinHttpHandle session(
      OpenSession(WINHTTP_FLAG_ASYNC, static_cast<int>(kAsyncPhaseTimeoutMs)));
  if (session.Get() == nullptr) return LastErrorResponse();
  const WinHttpHandle connection(
      WinHttpConnect(session.Get(), parts->host.c_str(), parts->port, 0));
  if (connection.Get() == nullptr) return LastErrorResponse();

  // Declared before the request so that they outlive it: the request's destructor waits until
  // WinHTTP is done with the context and with the drain buffer.
  RequestContext context;
  // Set up before the events exist, so that if only one of them can be created it is still closed
  // on the early return.
  const RequestEvents events(context);
  char drain[kDrainBufferBytes];
  context.completion = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  context.closing = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (context.completion == nullptr || context.closing == nullptr) return LastErrorResponse();

  const std::wstring object = ObjectPath(*parts);
  AsyncRequestHandle request(
      WinHttpOpenRequest(connection.Get(), L"POST", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE),
      context);
  if (request.Get() == nullptr) return LastErrorResponse();
  RequestContext* contextPointer = &context;
  // Set as an option as well as passed to the send, so that the closing notification finds the
  // context even when the function returns before sending. Otherwise the request's destructor
  // would wait for an event that nobody sets.
  if (!WinHttpSetOption(request.Get(), WINHTTP_OPTION_CONTEXT_VALUE, &contextPointer,
                        sizeof contextPointer)) {
    return LastErrorResponse();
  }
  if (WinHttpSetStatusCallback(request.Get(), OnRequestStatus, kStatusCallbackMask, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return LastErrorResponse();
  }
  request.CallbackInstalled();
  if (!DisableCookies(request.Get())) return LastErrorResponse();

  const auto length = static_cast<DWORD>(body.size());
  // Success here means only that the send has started. WinHTTP may still read `body` afterwards,
  // so the caller's string has to last until this function returns, after the request has closed.
  if (!WinHttpSendRequest(request.Get(), kHeaders, static_cast<DWORD>(-1),
                          const_cast<char*>(body.data()), length, length,
                          reinterpret_cast<DWORD_PTR>(&context))) {
    return LastErrorResponse();
  }
  // An early return destroys the request, which abandons the pending operation and waits for its
  // closing notification.
  if (const DWORD waited = WaitForRequestEvent(cancel, deadline, context)) {
    return MakeErrorResponse(waited);
  }
  // Reset before the next step starts, not after: a late reset could erase a quick completion, and
  // no reset would let the old signal end the next wait at once.
  ResetEvent(context.completion);
  if (!WinHttpReceiveResponse(request.Get(), nullptr)) return LastErrorResponse();
  if (const DWORD waited = WaitForRequestEvent(cancel, deadline, context)) {
    return MakeErrorResponse(waited);
  }

  HttpJsonResponse response;
  if (!QueryStatus(request.Get(), response.status)) return LastErrorResponse();
  wchar_t retryAfter[kRetryAfterBufferBytes / sizeof(wchar_t)] = {};
  DWORD retryAfterBytes = kRetryAfterBufferBytes;
  // The header is optional, so a failed query is not an error and leaves the delay at 0.
  if (WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_CUSTOM, L"Retry-After", retryAfter,
                          &retryAfterBytes, WINHTTP_NO_HEADER_INDEX)) {
    retryAfter[std::size(retryAfter) - 1] = L'\0';
    response.retryAfter = RetryAfterSeconds(retryAfter);
  }

  // Reads the body to its end and overwrites the same buffer each time. A cancel, time-out or
  // error in this loop still fails the whole post, and the status already obtained is dropped.
  for (;;) {
    ResetEvent(context.completion);
    // In asynchronous mode the byte-count pointer must be null; the count comes through the
    // context's bytesRead instead.
    if (!WinHttpReadData(request.Get(), drain, sizeof drain, nullptr)) return LastErrorResponse();
    if (const DWORD waited = WaitForRequestEvent(cancel, deadline, context)) {
      return MakeErrorResponse(waited);
    }
    if (context.bytesRead.load() == 0) break;
  }
  return response;
}

}  // namespace Quillbay::UI
