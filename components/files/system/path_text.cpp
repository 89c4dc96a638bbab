#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {

std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf) {
  constexpr auto kSeparator = static_cast<wchar_t>(std::filesystem::path::preferred_separator);
  if (folder.empty()) return leaf;
  const wchar_t last = folder.back();
  if (last == kSeparator || last == L'/') return folder + leaf;
  return folder + kSeparator + leaf;
}

}  // namespace Quillbay::Components::Files
