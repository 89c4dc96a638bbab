#pragma once
// The names in a folder, read through the folder's own open handle, so that the folder listed
// is the one that was opened and checked, whatever its path names meanwhile.

#include <filesystem>
#include <vector>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// Every name in the folder of `directory` (opened for reading), "." and ".." left out, in the
// order the file system gives them. Fails with the Windows error "enumerate source directory".
Result<std::vector<std::filesystem::path>> ListDirectory(const UniqueHandle& directory);

}  // namespace Quillbay::Components::Files
