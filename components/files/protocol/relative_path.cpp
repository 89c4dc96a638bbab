#include "components/files/protocol/relative_path.h"

#include <string_view>
#include <vector>

#include "components/files/protocol/name_upper_case.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {
namespace {

// Calls `visit` for every "/"-separated component, empty ones included; stops at the first
// false.
template <typename Visit>
bool ForEachComponent(std::string_view path, Visit visit) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (!visit(path.substr(start, slash == std::string_view::npos ? slash : slash - start))) {
      return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool IsForbiddenByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F ||
         std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos;
}

bool IsDeviceDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

bool IsReservedDeviceName(std::string_view component) {
  std::string_view stem = component;
  const std::size_t dot = component.find('.');
  if (dot != std::string_view::npos && dot != 0) stem = component.substr(0, dot);
  // Windows drops spaces between a device name and its extension: "CON .txt" opens the
  // console just as "CON.txt" does, so a file written under that name would vanish.
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::wstring upper = UpperCaseName(Utf8ToWide(std::string(stem)));
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" ||
      upper == L"CONIN$" || upper == L"CONOUT$") {
    return true;
  }
  const std::wstring_view prefix = std::wstring_view(upper).substr(0, 3);
  return upper.size() == 4 && (prefix == L"COM" || prefix == L"LPT") && IsDeviceDigit(upper[3]);
}

bool IsValidComponent(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  if (component.back() == '.' || component.back() == ' ') return false;
  for (const char c : component) {
    if (IsForbiddenByte(c)) return false;
  }
  return !IsReservedDeviceName(component);
}

}  // namespace

bool IsValidRelativePath(const std::string& path) {
  if (path.empty() || path.size() > kMaxRelativePathBytes) return false;
  if (!IsValidUtf8(path)) return false;
  if (path.front() == '/' || path.back() == '/') return false;
  std::size_t components = 0;
  return ForEachComponent(path, [&](std::string_view component) {
    return ++components <= kMaxRelativePathComponents && IsValidComponent(component);
  });
}

bool ComponentsFitFileSystem(const std::string& path) {
  return ForEachComponent(path, [](std::string_view component) {
    return Utf16Length(Utf8ToWide(std::string(component))) <= kMaxComponentUtf16Units;
  });
}

std::optional<std::string> ResolveLinkTarget(const std::string& entryPath,
                                             const std::string& target) {
  if (!IsValidRelativePath(entryPath)) return std::nullopt;
  if (target.empty() || target.size() > kMaxRelativePathBytes || target.front() == '/' ||
      target.find('\\') != std::string::npos || target.find('\0') != std::string::npos ||
      !IsValidUtf8(target)) {
    return std::nullopt;
  }

  std::vector<std::string_view> resolved;
  ForEachComponent(entryPath, [&](std::string_view component) {
    resolved.push_back(component);
    return true;
  });
  const std::string_view topLevel = resolved.front();
  resolved.pop_back();  // The link itself: its target is relative to the folder holding it.

  const bool contained = ForEachComponent(target, [&](std::string_view component) {
    if (component.empty() || component == ".") return true;
    if (component == "..") {
      // Never climb out of the top-level item, not even to come back into it.
      if (resolved.size() <= 1) return false;
      resolved.pop_back();
      return true;
    }
    if (!IsValidRelativePath(std::string(component))) return false;
    resolved.push_back(component);
    return true;
  });
  if (!contained || resolved.empty() || resolved.front() != topLevel) return std::nullopt;

  std::string joined;
  for (const std::string_view component : resolved) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  return joined;
}

}  // namespace Quillbay::Components::Files
