#pragma once
// Room for the engine's open handles. A transfer holds every item it sends or receives open
// for its whole length; Windows allows millions of handles per process, while a POSIX process
// starts with a soft limit of 1024 descriptors, and the host build needs two per item held
// with delete access (the item and its folder).

namespace Quillbay::Components::Files {

// Host build: raises the soft limit on open descriptors to the hard limit. Windows build:
// nothing to do. Either way the process goes on with what it has.
void EnsureOpenHandleCapacity() noexcept;

}  // namespace Quillbay::Components::Files
