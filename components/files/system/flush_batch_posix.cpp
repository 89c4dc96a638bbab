// Host build: one syncfs on the folder's file system stands for a flush of every file of the
// batch; it also returns a write-back failure recorded there since the folder was opened.
#include <unistd.h>

#include <cerrno>

#include "components/files/handles/host_files_posix.h"
#include "components/files/system/flush_batch.h"

namespace Quillbay::Components::Files {

Result<void> FlushFileBatch(const UniqueHandle& folder, std::span<const UniqueHandle* const> files,
                            const char* label) {
  if (files.empty()) return {};
  if (syncfs(Descriptor(folder)) != 0) return MakeErrnoError(label, errno);
  return {};
}

}  // namespace Quillbay::Components::Files
