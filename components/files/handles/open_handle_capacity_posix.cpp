// Host build: setrlimit of RLIMIT_NOFILE, soft limit up to the hard one.
#include <sys/resource.h>

#include "components/files/handles/open_handle_capacity.h"

namespace Quillbay::Components::Files {

void EnsureOpenHandleCapacity() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace Quillbay::Components::Files
