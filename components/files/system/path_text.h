#pragma once
// A std::filesystem::path as the wide text the primitives take: the native text in the
// windows build; in the host build the path's UTF-8 bytes decoded strictly (empty when they are
// not valid UTF-8), never through the locale.

#include <filesystem>
#include <string>

namespace Quillbay::Components::Files {

std::wstring PathToWide(const std::filesystem::path& path);

// `path` made absolute against the current folder (unchanged when it is absolute already);
// empty when that cannot be done.
std::wstring AbsolutePath(const std::wstring& path);

}  // namespace Quillbay::Components::Files
