#pragma once
// The form of an absolute path that the Win32 file functions take beyond MAX_PATH: a path of
// 260 characters or more (248 for a folder to create) fails without it, with error 3 or 206,
// while the protocol allows relative paths of 4096 bytes inside a destination. Every absolute
// path that reaches a Win32 file call goes through here, after the engine has checked it.
// Pure text functions on both builds.

#include <string>

namespace Quillbay::Components::Files {

// "\\?\" before a drive path ("C:\a" -> "\\?\C:\a"), "\\?\UNC\" in place of a UNC path's two
// leading separators ("\\server\share\a" -> "\\?\UNC\server\share\a"), every "/" made "\".
// Such a path skips Win32's own parsing, so only a path that needs none takes the form: fully
// qualified, with no empty, "." or ".." component and none that ends in "." or a space (which
// Win32 would strip). Any other path, and one that already names the object manager ("\\?\")
// or a device ("\\.\"), comes back as it is.
std::wstring ExtendedLengthPath(const std::wstring& path);

// A folder as GetDiskFreeSpaceExW takes it: ExtendedLengthPath, ending in "\", which the
// function requires of a UNC path.
std::wstring ExtendedLengthFolder(const std::wstring& path);

// The plain form of an extended-length path, as the user and the logs know it: "\\?\C:\a" ->
// "C:\a", "\\?\UNC\server\share" -> "\\server\share". Any other path comes back as it is.
std::wstring PlainPath(const std::wstring& path);

}  // namespace Quillbay::Components::Files
