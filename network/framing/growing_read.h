#pragma once
// Reads a run of bytes whose length a peer declared, into a buffer that grows with the bytes
// that have arrived instead of being sized from the declaration: a peer that announces a
// large frame and then sends little or nothing costs little memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Quillbay::Network {

// The first step; each later step is as large as what has arrived so far, so the buffer never
// holds more than twice the bytes received plus this.
inline constexpr std::size_t kFirstGrowingReadBytes = 64 * 1024;

// Fills `out` with exactly `size` bytes through `readExact`, which must deliver exactly the
// count it is asked for or fail. False as soon as a read fails.
bool ReadGrowing(std::size_t size, std::vector<std::uint8_t>& out,
                 const std::function<bool(std::uint8_t* data, std::size_t size)>& readExact);

}  // namespace Quillbay::Network
