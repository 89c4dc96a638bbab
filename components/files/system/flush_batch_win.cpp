// Win32: FlushFileBuffers of every file of the batch through its own handle, from a small
// pool of threads; Windows has no call that flushes a chosen set of files at once (a volume
// flush needs administrator rights).
#include "components/files/system/file_io.h"
#include "components/files/system/flush_batch.h"

namespace Quillbay::Components::Files {

Result<void> FlushFileBatch(const UniqueHandle&, std::span<const UniqueHandle* const> files,
                            const char* label) {
  return FlushEachInPool(files, kFlushPoolThreads,
                         [label](const UniqueHandle& file) { return FlushFile(file, label); });
}

}  // namespace Quillbay::Components::Files
