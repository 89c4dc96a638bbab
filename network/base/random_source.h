#pragma once
// A source of random bytes, passed in where tests put a scripted one in place of the system's
// secure generator (FillSecureRandom), and the draw of a value that must not be all zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace Quillbay {

// Fills `size` bytes at `data` with secure random bytes, or returns false.
using RandomSource = std::function<bool(std::uint8_t* data, std::size_t size)>;

// Draws from `source` until some byte is not zero. Throws std::runtime_error
// "secure random unavailable" when the source fails: an id that is not random would let a
// peer guess tokens, so there is no fallback.
template <std::size_t N>
std::array<std::uint8_t, N> DrawNonZeroRandom(const RandomSource& source) {
  std::array<std::uint8_t, N> bytes{};
  for (;;) {
    if (!source(bytes.data(), bytes.size())) throw std::runtime_error("secure random unavailable");
    for (const std::uint8_t b : bytes) {
      if (b != 0) return bytes;
    }
  }
}

}  // namespace Quillbay
