// Host build: setrlimit of RLIMIT_NOFILE. A privileged process raises its hard limit to the
// system's ceiling (/proc/sys/fs/nr_open) first; any process raises its soft limit to the hard
// one. A receive holds a descriptor per file (the files of one folder share the folder's),
// so the soft limit of 1,024 that most systems start a process with is far too few.
#include <sys/resource.h>

#include <atomic>
#include <fstream>

#include "components/files/handles/open_handle_capacity.h"

namespace Quillbay::Components::Files {
namespace {

// The handles that transfers of this process hold now: the process's descriptors are one pool.
std::atomic<std::size_t> heldHandles{0};

}  // namespace

void EnsureOpenHandleCapacity() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t ceiling = 0;
  try {
    std::ifstream("/proc/sys/fs/nr_open") >> ceiling;
  } catch (...) {
    ceiling = 0;
  }
  if (ceiling > limit.rlim_max) {
    const rlimit raised{ceiling, ceiling};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
  }
  if (limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

bool ReserveHeldHandles(std::size_t count) noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
  if (limit.rlim_cur == RLIM_INFINITY) return true;
  const std::size_t room = limit.rlim_cur > kReservedOpenHandles
                               ? static_cast<std::size_t>(limit.rlim_cur) - kReservedOpenHandles
                               : 0;
  std::size_t held = heldHandles.load();
  do {
    if (held + count > room) return false;
  } while (!heldHandles.compare_exchange_weak(held, held + count));
  return true;
}

void ReleaseHeldHandles(std::size_t count) noexcept { heldHandles -= count; }

}  // namespace Quillbay::Components::Files
