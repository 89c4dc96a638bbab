// Host build: paths are bytes, which this program reads as UTF-8.
#include <system_error>

#include "components/files/system/path_text.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components::Files {

std::wstring PathToWide(const std::filesystem::path& path) { return Utf8ToWide(path.native()); }

std::wstring AbsolutePath(const std::wstring& path) {
  if (!path.empty() && path.front() == L'/') return path;
  std::error_code failure;
  const std::filesystem::path current = std::filesystem::current_path(failure);
  if (failure) return {};
  const std::wstring folder = PathToWide(current);
  return folder.empty() ? std::wstring() : folder + L"/" + path;
}

}  // namespace Quillbay::Components::Files
