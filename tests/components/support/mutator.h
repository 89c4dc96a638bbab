#pragma once
// Seeded mutation of byte inputs for the bounded fuzz tests: random bytes, and edits of valid
// samples of the kinds that find length and offset faults. Fixed seeds keep failures
// reproducible.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace Quillbay::Testing {

class Mutator {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit Mutator(std::uint32_t seed) : random(seed) {}

  std::size_t Below(std::size_t n) { return n == 0 ? 0 : random() % n; }

  Bytes RandomBytes(std::size_t maxSize) {
    Bytes out(Below(maxSize + 1));
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
    return out;
  }

  // One to four edits of the kinds that find length and offset faults.
  Bytes Mutate(Bytes data) {
    static constexpr std::uint32_t kInteresting[] = {
        0,      1,       2,          0x7F,       0x80,       0xFF,       0x100,
        0xFFFF, 0x10000, 0x3FFFFFF6, 0x40000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const std::size_t edits = 1 + Below(4);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = Below(data.size());
      switch (Below(7)) {
        case 0:
          if (!data.empty()) data[at] ^= static_cast<std::uint8_t>(1u << Below(8));
          break;
        case 1:
          if (!data.empty()) data[at] = static_cast<std::uint8_t>(kInteresting[Below(14)]);
          break;
        case 2:
          data.insert(data.begin() + static_cast<std::ptrdiff_t>(at),
                      static_cast<std::uint8_t>(random()));
          break;
        case 3:
          if (!data.empty()) data.erase(data.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        case 4:
          data.resize(Below(data.size() + 1));
          break;
        case 5:  // A 32-bit field in either byte order.
          if (data.size() >= 4) {
            const std::size_t field = Below(data.size() - 3);
            const std::uint32_t v = kInteresting[Below(14)];
            for (int i = 0; i < 4; ++i) {
              const int shift = Below(2) != 0 ? 8 * i : 8 * (3 - i);
              data[field + i] = static_cast<std::uint8_t>(v >> shift);
            }
          }
          break;
        default:  // Repeat a slice, as a duplicated record or chunk would.
          if (!data.empty()) {
            const std::size_t length = 1 + Below(std::min<std::size_t>(data.size() - at, 64));
            const Bytes slice(data.begin() + static_cast<std::ptrdiff_t>(at),
                              data.begin() + static_cast<std::ptrdiff_t>(at + length));
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(Below(data.size())),
                        slice.begin(), slice.end());
          }
          break;
      }
    }
    return data;
  }

  // Random input half the time, a mutated sample otherwise.
  Bytes Next(const std::vector<Bytes>& samples, std::size_t maxRandomSize) {
    if (Below(2) == 0) return RandomBytes(maxRandomSize);
    return Mutate(samples[Below(samples.size())]);
  }

 private:
  std::mt19937 random;
};

}  // namespace Quillbay::Testing
