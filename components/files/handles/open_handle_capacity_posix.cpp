// Host build: setrlimit of RLIMIT_NOFILE. A privileged process raises its hard limit to the
// system's ceiling (/proc/sys/fs/nr_open) first; any process raises its soft limit to the hard
// one. A receive holds a descriptor per file (the files of one folder share the folder's),
// so the soft limit of 1,024 that most systems start a process with is far too few.
#include <sys/resource.h>

#include <fstream>

#include "components/files/handles/open_handle_capacity.h"

namespace Quillbay::Components::Files {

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

}  // namespace Quillbay::Components::Files
