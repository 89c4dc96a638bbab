#pragma once
// Moving an open file to its final name through its own handle, never over an existing item:
// the object moved is the one the handle holds, whatever its old path names meanwhile.

#include <cstdint>
#include <string>

#include "components/files/handles/unique_handle.h"

namespace Quillbay::Components::Files {

// Renames the object of `file`, which was opened with delete access, to the absolute path
// `destination` when that name is free. 0 on success, else the Windows error number: 183
// (ERROR_ALREADY_EXISTS) for a taken name, 5 for a handle without delete access.
std::uint32_t RenameNoReplace(UniqueHandle& file, const std::wstring& destination);

}  // namespace Quillbay::Components::Files
