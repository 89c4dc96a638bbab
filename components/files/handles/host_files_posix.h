#pragma once
// Host build only: the POSIX ground under the file-system primitives.
//
// Windows pins every folder of a path while the engine holds it open and lets a handle delete
// or rename its own object. A descriptor pins nothing and knows no name, so the host build
// opens a path one folder at a time, each relative to the one before and never through a
// symbolic link, and a descriptor opened with delete access keeps the folder and name it was
// opened under. Delete-on-close then removes that name when the descriptor closes, and only
// while the name still leads to the same object.

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

struct HandleOrigin {
  UniqueHandle folder;  // O_PATH descriptor of the folder that held the object when opened.
  std::string name;     // The object's name in that folder.
  bool deleteOnClose = false;
};

inline int Descriptor(const UniqueHandle& handle) { return static_cast<int>(handle.Get()); }

// True when the origin's name still leads to the object of `descriptor` (same st_dev and
// st_ino), whose facts land in `facts`; false with errno set otherwise (ENOENT when the name
// now leads elsewhere).
bool NameStillLeadsTo(int descriptor, const HandleOrigin& origin, struct stat& facts);

// The Windows error number for an errno value, so that a failure reads and maps the same in
// both builds ("open protected file error=2", code 3). An errno without a Windows counterpart
// becomes 0x20000000 (the bit Windows leaves to applications) plus the errno value.
std::uint32_t Win32ErrorFromErrno(int error) noexcept;
Error MakeErrnoError(const char* label, int error);

// Every folder of `path` opened, and the name of its last component in the last of them.
struct WalkedPath {
  UniqueHandle folder;  // O_PATH descriptor of the folder that holds the last component.
  std::string name;     // Empty when the path is a root: the folder is then the object.
};

// Opens the folders of `path` after the lexical normalisation Windows applies to paths
// ("." and "a/.." drop out), from "/" or, for a relative path, from the current folder. A
// symbolic link among the folders fails with 5 "unsupported file or reparse point"; a missing
// folder, or a file in a folder's place, with `label` and ERROR_PATH_NOT_FOUND; a path that
// is not valid text with `label` and ERROR_INVALID_NAME.
Result<WalkedPath> WalkToLastComponent(const std::wstring& path, const char* label);

// The open() flags for FileAccess rights: read and write, read only, or a bare O_PATH
// descriptor for rights that read no content.
int OpenFlagsFor(std::uint32_t access);

// openat() of the walked name (or of the folder itself for an empty name) with `flags`,
// O_NOFOLLOW and O_CLOEXEC; a descriptor that reads no content is opened non-blocking, so that
// a FIFO cannot stall the engine. The walked folder becomes the descriptor's origin when
// `keepOrigin` is set. A symbolic link as the last component fails with 5 and `linkText` when
// one is given (a link cannot be opened for content without following it); other failures with
// `label` and the errno mapped.
Result<UniqueHandle> OpenWalked(WalkedPath walked, int flags, bool keepOrigin, const char* label,
                                const char* linkText);

}  // namespace Quillbay::Components::Files
