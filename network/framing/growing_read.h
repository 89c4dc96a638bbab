#pragma once
// Reads a run of bytes whose length a peer declared, into a buffer that grows with the bytes
// that have arrived instead of being sized from the declaration: a peer that announces a
// large frame and then sends little or nothing costs little memory. A peer that has already
// delivered a run as large in whole has shown it sends what it declares: room for that much
// is made at once, which spares a large run the copies and fresh pages of growing step by step.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Quillbay::Network {

// The first room made; each later growth is as large as what has arrived so far, so the room
// made beyond `provenBytes` never exceeds twice the bytes received plus this.
inline constexpr std::size_t kFirstGrowingReadBytes = 64 * 1024;

// The most read at a time into room already made.
inline constexpr std::size_t kGrowingReadStepBytes = 256 * 1024;

// Fills `out` with exactly `size` bytes through `readExact`, which must deliver exactly the
// count it is asked for or fail. False as soon as a read fails, with `out` holding the bytes
// read. `out` may come with room and bytes of its own, which are used first (read over, not
// cleared); room for up to `provenBytes` is made at the start.
bool ReadGrowing(std::size_t size, std::vector<std::uint8_t>& out,
                 const std::function<bool(std::uint8_t* data, std::size_t size)>& readExact,
                 std::size_t provenBytes = 0);

}  // namespace Quillbay::Network
