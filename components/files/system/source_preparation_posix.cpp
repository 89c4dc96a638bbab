// Host build: a bare O_PATH descriptor of the object itself, after a walk that follows no link.
#include <fcntl.h>

#include "components/files/handles/host_files_posix.h"
#include "components/files/system/source_preparation.h"

namespace Quillbay::Components::Files {

Result<UniqueHandle> OpenSourceForInspection(const std::wstring& path, const char* label) {
  Result<WalkedPath> walked = WalkToLastComponent(path, label);
  if (walked.error) return std::move(*walked.error);
  return OpenWalked(std::move(*walked.value), O_PATH, false, label, nullptr);
}

}  // namespace Quillbay::Components::Files
