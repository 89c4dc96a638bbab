#pragma once
// A std::filesystem::path as the wide text the primitives take: the native text in the
// windows build; in the host build the path's UTF-8 bytes decoded strictly (empty when they are
// not valid UTF-8), never through the locale.

#include <filesystem>
#include <string>

namespace Quillbay::Components::Files {

std::wstring PathToWide(const std::filesystem::path& path);

// `leaf` inside the folder `folder`, joined with the platform's separator (none is added after
// a folder that ends with one, such as a root).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& leaf);

// The folder part and the last component of `path`, split at its last separator ("/" or the
// platform's): JoinPath's two halves for a folder that does not end with one. The folder part
// is empty for a path without a separator.
std::wstring FolderPart(const std::wstring& path);
std::wstring LeafName(const std::wstring& path);

// `path` made absolute against the current folder (unchanged when it is absolute already);
// empty when that cannot be done.
std::wstring AbsolutePath(const std::wstring& path);

}  // namespace Quillbay::Components::Files
