#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {

std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf) {
  constexpr auto kSeparator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  if (folder.empty()) return leaf;
  const wchar_t last = folder.back();
  if (last == kSeparator || last == L'/') return folder + leaf;
  return folder + kSeparator + leaf;
}

namespace {

std::size_t LastSeparator(const std::wstring& path) {
  constexpr auto kSeparator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  const std::wstring separators{L'/', kSeparator};
  return path.find_last_of(separators);
}

}  // namespace

std::wstring FolderPart(const std::wstring& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

std::wstring LeafName(const std::wstring& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::wstring::npos ? path : path.substr(at + 1);
}

}  // namespace Quillbay::Components::Files
