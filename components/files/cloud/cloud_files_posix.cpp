// Host build: there are no cloud placeholders, and no Cloud Files API to download them with.
#include <sys/stat.h>

#include <cerrno>

#include "components/files/cloud/cloud_files.h"
#include "components/files/handles/host_files_posix.h"

namespace Quillbay::Components::Files::CloudFiles {

Result<bool> QueryAttributes(const UniqueHandle& handle) {
  struct stat facts {};
  if (fstat(Descriptor(handle), &facts) != 0) return MakeErrnoError("cloud file attributes", errno);
  return false;
}

bool IsPlaceholderTag(std::uint32_t, std::uint32_t) { return false; }

Result<void> Hydrate(const UniqueHandle&, const std::atomic<bool>& cancel,
                     std::chrono::steady_clock::time_point deadline) {
  return CheckHydrationStart(cancel, deadline, false);
}

}  // namespace Quillbay::Components::Files::CloudFiles
