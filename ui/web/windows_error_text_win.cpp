// Win32: FormatMessageW from the system message table.
#include <windows.h>

#include "ui/web/windows_error_text.h"

namespace Quillbay::UI {

std::wstring WindowsErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast of a pointer to
  // a pointer; inserts such as %1 stay unexpanded because no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  // FormatMessageW allocates with LocalAlloc, so LocalFree releases it, once the text is copied.
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  if (text.empty()) text = L"Windows error " + std::to_wstring(code);
  return text;
}

}  // namespace Quillbay::UI
