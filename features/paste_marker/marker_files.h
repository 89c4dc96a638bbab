#pragma once
// The few file operations of the paste marker that the engine's primitives do not offer: the
// temporary folder, a hidden file created over an old one, an object opened by its path shared
// with everyone (a copy that Explorer may still be writing), and two facts of an open object.
// Windows: GetTempPathW, CreateFileW, GetFileType. Host build: $TMPDIR, openat, and the hidden
// attribute kept as Wine keeps it on a Linux file system, in the extended attribute
// "user.DOSATTRIB" ("0x" and the attribute bits in hexadecimal).

#include <optional>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"
#include "components/files/system/file_information.h"

namespace Quillbay::Components::Files {

// The user's temporary folder; none when the system gives none or one of 32,768 characters or
// more.
std::optional<std::wstring> SystemTemporaryDirectory();

// Creates `path`, or empties the file there, as a hidden file open for writing and for reading
// its attributes, shared with readers and deleters only. Fails with `label` and the Windows
// error.
Result<UniqueHandle> CreateHiddenFile(const std::wstring& path, const char* label);

// Opens the file or folder at `path` itself (a link is not followed) for reading its
// attributes, and for deleting it when `forDelete` is set, shared for reading, writing and
// deleting. Fails with `label` and the Windows error, whose number the error carries
// (`Error::systemError`) for the caller to tell a missing object from one it may not open.
Result<UniqueHandle> OpenSharedObject(const std::wstring& path, bool forDelete, const char* label);

// Whether the object of `handle`, whose facts are `information`, carries the hidden attribute.
bool HasHiddenAttribute(const UniqueHandle& handle, const FileInformation& information);

// Whether the object of `handle` is a file or folder on a disk (GetFileType's FILE_TYPE_DISK),
// not a device, pipe or socket.
bool IsDiskObject(const UniqueHandle& handle);

}  // namespace Quillbay::Components::Files
