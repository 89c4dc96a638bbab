#pragma once
// Opening a folder together with every folder above it, so that no level of it can be
// renamed, deleted or replaced by a link while the engine works inside it (in the windows
// build, whose handles pin their objects; the host build refuses links at every level).

#include <filesystem>

#include "components/files/handles/handle_list.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// One handle per level, the root first and `directory` itself last, each opened by
// OpenProtectedFile as a folder with attribute rights only. The path is made absolute and
// lexically normal first. Fails with 5 "device paths unsupported" for a path that begins
// "\\?\" or "\\.\" (either separator), 5 "absolute directory required" when no absolute form
// with a root can be made, 5 "unsafe parent" for a "." or ".." left after normalising, and
// with the error of the level that cannot be opened; no handle stays open after a failure.
Result<HandleList> OpenSafeDirectory(const std::filesystem::path& directory);

}  // namespace Quillbay::Components::Files
