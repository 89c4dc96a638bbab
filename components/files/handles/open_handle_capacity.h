#pragma once
// Room for the engine's open handles. A transfer holds every item it sends or receives open
// for its whole length; Windows allows millions of handles per process, while a POSIX process
// starts with a soft limit of 1024 descriptors, and the host build needs two per item held
// with delete access (the item and its folder).

#include <cstddef>

namespace Quillbay::Components::Files {

// Host build: raises the limits on open descriptors as far as the process may (see
// open_handle_capacity_posix.cpp). Windows build: nothing to do. Either way the process goes
// on with what it has.
void EnsureOpenHandleCapacity() noexcept;

// Room in the process's open handles for items a transfer holds until it ends. A source holds
// every item of its selection open; without a limit of its own, a selection larger than the
// process may hold, or several pastes of a large one at once, would take the last descriptor
// from whatever opens a file next: the log's own file, a peer's socket, another transfer.
// Host build: the handles held by all transfers stay kReservedOpenHandles below the soft limit.
// Windows build: always room. Thread-safe.
bool ReserveHeldHandles(std::size_t count) noexcept;
void ReleaseHeldHandles(std::size_t count) noexcept;
// Left for the rest of the program: its log, sockets, the file channels and their listeners.
inline constexpr std::size_t kReservedOpenHandles = 512;

}  // namespace Quillbay::Components::Files
