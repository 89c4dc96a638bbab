#pragma once
// Reading and creating relative symbolic links through a handle of the link itself. Links are
// never followed: the engine sends a link as a link and creates it as one.

#include <cstdint>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

struct ReparseTarget {
  UniqueHandle link;    // The link itself, opened without following it.
  std::wstring target;  // Its relative target as stored ("\" between parts on Windows).
};

// Opens the link at `path` with the FileAccess rights `access` and reads its target. Fails with
// the Windows errors "open symbolic link", "symbolic link attributes" and "read symbolic
// link"; 5 "unsupported reparse point" for anything but a symbolic link on the disk; and the
// errors of ParseSymbolicLinkReparseData for an absolute, damaged or empty target.
Result<ReparseTarget> ReadSymbolicLink(const std::wstring& path, std::uint32_t access);

// Creates the link `linkPath` to the relative `target` ("/" or "\" between parts; a folder
// link when `directory`, which the host build, whose links have no kind, ignores), reads it
// back and returns it open with delete and attribute rights. Fails with the Windows error
// "create symbolic link" (an existing name gives code 6), the errors of ReadSymbolicLink, and
// 5 "created symbolic link target mismatch" when the target read back differs; a link that was
// created but is not returned is removed again.
Result<UniqueHandle> CreateVerifiedSymbolicLink(const std::wstring& linkPath, std::wstring target,
                                                bool directory);

// Platform steps of CreateVerifiedSymbolicLink: a target with the platform's separators, and
// the bare creation of the link (the Windows error "create symbolic link").
std::wstring NativeLinkTarget(std::wstring target);
Result<void> MakeSymbolicLink(const std::wstring& linkPath, const std::wstring& target,
                              bool directory);

}  // namespace Quillbay::Components::Files
