#pragma once
// Opening one file or folder without following a link, so that the engine works on exactly
// the object it checked. The windows build opens the reparse point itself and shares the object
// with readers only, so that nobody can write, rename or delete it while the handle is open;
// the host build opens every folder of the path one by one without following a link (a
// descriptor pins nothing).

#include <cstdint>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// Opens `path` with the FileAccess rights `access`. Accepts a file, or a folder when
// `expectDirectory` is set, and an active cloud placeholder of that kind; anything else (a
// symbolic link or other reparse point, the other kind, a device or pipe) fails with
// 5 "unsupported file or reparse point". An open that fails is the Windows error
// "open protected file"; reading the opened object's facts can fail too.
Result<UniqueHandle> OpenProtectedFile(const std::wstring& path, std::uint32_t access,
                                       bool expectDirectory);

}  // namespace Quillbay::Components::Files
