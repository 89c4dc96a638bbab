// Host build: one syncfs on the folder's file system stands for a flush of every file of a
// batch; it also returns a write-back failure recorded there since the folder was opened. A
// batch of a few files is flushed file by file instead (fsync from the pool): syncfs also waits
// for every other writer's dirty data on that file system, which on a busy machine took seconds
// where the few files' own flushes took milliseconds.
#include <unistd.h>

#include <cerrno>

#include "components/files/handles/host_files_posix.h"
#include "components/files/system/file_io.h"
#include "components/files/system/flush_batch.h"

namespace Quillbay::Components::Files {

Result<void> FlushFileBatch(const UniqueHandle& folder, std::span<const UniqueHandle* const> files,
                            const char* label) {
  if (files.empty()) return {};
  if (files.size() <= kFlushEachFiles) {
    return FlushEachInPool(files, kFlushPoolThreads,
                           [label](const UniqueHandle& file) { return FlushFile(file, label); });
  }
  if (syncfs(Descriptor(folder)) != 0) return MakeErrnoError(label, errno);
  return {};
}

}  // namespace Quillbay::Components::Files
