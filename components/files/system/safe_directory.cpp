#include "components/files/system/safe_directory.h"

#include <string>
#include <system_error>

#include "components/files/handles/file_access.h"
#include "components/files/system/path_text.h"
#include "components/files/system/protected_open.h"

namespace Quillbay::Components::Files {
namespace {

// "\\?\" and "\\.\" hand the rest of the path to the object manager unparsed, past the checks
// that ordinary paths get; Windows reads "/" as "\" in them too.
template <typename Char>
bool IsDevicePath(const std::basic_string<Char>& text) {
  const auto separator = [](Char c) { return c == Char('\\') || c == Char('/'); };
  return text.size() >= 4 && separator(text[0]) && separator(text[1]) &&
         (text[2] == Char('?') || text[2] == Char('.')) && separator(text[3]);
}

Error DevicePathError() { return Error(ErrorCode::kInvalidName, "device paths unsupported"); }

Result<void> OpenLevel(const std::filesystem::path& level, HandleList& levels) {
  Result<UniqueHandle> handle =
      OpenProtectedFile(PathToWide(level), FileAccess::kReadAttributes, true);
  if (handle.error) return std::move(*handle.error);
  levels.Append(std::move(*handle.value));
  return {};
}

}  // namespace

Result<HandleList> OpenSafeDirectory(const std::filesystem::path& directory) {
  if (IsDevicePath(directory.native())) return DevicePathError();
  std::error_code failure;
  std::filesystem::path absolute = std::filesystem::absolute(directory, failure);
  if (failure) return Error(ErrorCode::kInvalidName, "absolute directory required");
  absolute = absolute.lexically_normal();
  if (IsDevicePath(absolute.native())) return DevicePathError();
  std::filesystem::path current = absolute.root_path();
  if (current.empty()) return Error(ErrorCode::kInvalidName, "absolute directory required");

  HandleList levels;
  Result<void> opened = OpenLevel(current, levels);
  if (opened.error) return std::move(*opened.error);
  for (const std::filesystem::path& part : absolute.relative_path()) {
    // A trailing separator leaves an empty last part.
    if (part.empty()) continue;
    if (part == "." || part == "..") return Error(ErrorCode::kInvalidName, "unsafe parent");
    current /= part;
    opened = OpenLevel(current, levels);
    if (opened.error) return std::move(*opened.error);
  }
  return levels;
}

}  // namespace Quillbay::Components::Files
