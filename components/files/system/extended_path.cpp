#include "components/files/system/extended_path.h"

#include <string_view>

namespace Quillbay::Components::Files {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The components of `rest` (what follows the root) are names Win32 would pass on unchanged. A
// single separator may end the path.
bool HasPlainComponents(const std::wstring& rest) {
  for (std::size_t start = 0; start < rest.size();) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::wstring name = rest.substr(start, end - start);
    if (name.empty() || name == L"." || name == L".." || name.back() == L'.' ||
        name.back() == L' ') {
      return false;
    }
    start = end + 1;
  }
  return true;
}

std::wstring WithBackslashes(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  return text;
}

}  // namespace

std::wstring ExtendedLengthPath(const std::wstring& path) {
  // "C:\" and what follows it.
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
    const std::wstring rest = path.substr(3);
    if (!rest.empty() && !HasPlainComponents(rest)) return path;
    return L"\\\\?\\" + WithBackslashes(path);
  }
  // "\\server\share" and what follows it; "\\?\" and "\\.\" are no UNC paths.
  if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
    if (path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3])) {
      return path;
    }
    const std::wstring rest = path.substr(2);
    // The server and the share must both be there.
    const std::size_t server = rest.find_first_of(L"\\/");
    if (server == std::wstring::npos || server == 0 || server + 1 >= rest.size() ||
        IsSeparator(rest[server + 1]) || !HasPlainComponents(rest)) {
      return path;
    }
    return L"\\\\?\\UNC\\" + WithBackslashes(rest);
  }
  return path;
}

std::wstring ExtendedLengthFolder(const std::wstring& path) {
  std::wstring folder = ExtendedLengthPath(path);
  if (!folder.empty() && !IsSeparator(folder.back())) folder += L'\\';
  return folder;
}

std::wstring PlainPath(const std::wstring& path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLong = L"\\\\?\\";
  const std::wstring_view text = path;
  if (text.starts_with(kUnc)) return L"\\\\" + path.substr(kUnc.size());
  if (text.size() >= kLong.size() + 3 && text.starts_with(kLong) &&
      IsDriveLetter(text[kLong.size()]) && text[kLong.size() + 1] == L':' &&
      text[kLong.size() + 2] == L'\\') {
    return path.substr(kLong.size());
  }
  return path;
}

}  // namespace Quillbay::Components::Files
