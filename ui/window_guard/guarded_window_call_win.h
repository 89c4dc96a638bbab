#pragma once
// The boundary of every window and dialog procedure of the program. A C++ exception must never
// leave one: it would unwind through Windows' own frames, which do not expect it, and end the
// process or leave the message loop half done. Each message is handled inside
// GuardedWindowCall, which catches what escapes, logs it with the window's class and the
// message, and answers the message with the caller's fallback; the window then goes on.
#include <windows.h>

#include <exception>
#include <type_traits>

namespace Quillbay::UI {

// Logs "window procedure failed" with the window's class, the message and `reason`.
void LogWindowProcedureFailure(HWND window, UINT message, const char* reason) noexcept;

// Runs `handle` for one message; what it throws is logged and `failed` answered instead.
template <typename Handle, typename Result = std::invoke_result_t<const Handle&>>
Result GuardedWindowCall(HWND window, UINT message, std::type_identity_t<Result> failed,
                         const Handle& handle) noexcept {
  try {
    return handle();
  } catch (const std::exception& error) {
    LogWindowProcedureFailure(window, message, error.what());
  } catch (...) {
    LogWindowProcedureFailure(window, message, "an exception of no standard type");
  }
  return failed;
}

}  // namespace Quillbay::UI
