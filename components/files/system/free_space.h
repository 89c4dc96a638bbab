#pragma once
// The room left for a transfer on the volume of a destination folder.

#include <cstdint>
#include <string>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// The bytes that this user may still write on the volume of the folder at `path`, held open
// as `folder`. The windows build asks by path (GetDiskFreeSpaceExW), the host build through
// the open folder (fstatvfs: the blocks left to unprivileged users). Fails with `label` and
// the Windows error.
Result<std::uint64_t> QueryFreeSpace(const std::wstring& path, const UniqueHandle& folder,
                                     const char* label);

}  // namespace Quillbay::Components::Files
