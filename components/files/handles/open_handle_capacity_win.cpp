// Win32: a process may hold about 16 million handles; there is no limit to raise.
#include "components/files/handles/open_handle_capacity.h"

namespace Quillbay::Components::Files {

void EnsureOpenHandleCapacity() noexcept {}

bool ReserveHeldHandles(std::size_t) noexcept { return true; }

void ReleaseHeldHandles(std::size_t) noexcept {}

}  // namespace Quillbay::Components::Files
