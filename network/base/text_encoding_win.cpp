// Win32: MultiByteToWideChar/WideCharToMultiByte with code page UTF-8. The strict forms pass
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS so that nothing is silently substituted.
#include <windows.h>

#include <climits>

#include "network/base/text_encoding.h"

namespace Quillbay {
namespace {

std::wstring Widen(const std::string& utf8, DWORD flags) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), units) != units)
    return {};
  return wide;
}

std::string Narrow(const std::wstring& wide, DWORD flags) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, flags, wide.data(), size, utf8.data(), bytes, nullptr,
                          nullptr) != bytes) {
    return {};
  }
  return utf8;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) { return Widen(utf8, MB_ERR_INVALID_CHARS); }
std::string WideToUtf8(const std::wstring& wide) { return Narrow(wide, WC_ERR_INVALID_CHARS); }
std::wstring Utf8ToWideReplacing(const std::string& utf8) { return Widen(utf8, 0); }
std::string WideToUtf8Replacing(const std::wstring& wide) { return Narrow(wide, 0); }

}  // namespace Quillbay
