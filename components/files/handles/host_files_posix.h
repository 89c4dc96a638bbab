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
#include <memory>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

struct FileInformation;

// An origin's folder. Every origin in the same folder shares one descriptor of it: a receive
// of many files into one staging folder then holds one descriptor per file, not two, which
// keeps 10,000 files within the 20,000 descriptors some systems grant at most.
using SharedFolder = std::shared_ptr<const UniqueHandle>;

// The folder of the O_PATH descriptor `folder`, as the origins of its objects share it: the
// descriptor already shared for that folder (same st_dev and st_ino) when one is, `folder`
// then closed; else `folder` itself, shared from now on.
SharedFolder ShareFolder(UniqueHandle folder);

struct HandleOrigin {
  SharedFolder folder;  // O_PATH descriptor of the folder that held the object when opened.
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

// openat() of a new file `name` in `folder` (O_RDWR, O_CREAT, O_EXCL, O_NOFOLLOW, O_CLOEXEC),
// with `origin` (that folder, shared) as the descriptor's origin. A taken name fails with
// `label` and ERROR_FILE_EXISTS, as CreateFileW with CREATE_NEW reports it.
Result<UniqueHandle> CreateFileAt(int folder, std::string name, SharedFolder origin,
                                  const char* label);

// The FileAttribute bits of `name` in `folder` itself, a link not followed (a link to a folder
// carries the folder bit, as Windows gives it); `label` and the errno mapped on failure. The
// object's own facts land in `itself` when it is given.
Result<std::uint32_t> QueryAttributesAt(int folder, const char* name, const char* label,
                                        struct stat* itself = nullptr);

// QueryFileInformation of the object whose fstat facts are `facts`.
FileInformation InformationOf(const struct stat& facts);

// The relative target of the symbolic link open as `descriptor` (an O_PATH descriptor of the
// link itself, whose fstat facts are `facts`), with ReadSymbolicLink's checks and errors.
Result<std::wstring> ReadLinkTarget(int descriptor, const struct stat& facts);

// Moves the object of `file` (opened with delete access) from its origin to `name` in `folder`,
// whose shared form is `shared`, unless that name is taken; the origin then moves with it.
// 0 or the Windows error, as RenameNoReplace gives them.
std::uint32_t RenameNoReplaceAt(UniqueHandle& file, int folder, std::string name,
                                SharedFolder shared);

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
