#include "network/framing/growing_read.h"

#include <algorithm>

namespace Quillbay::Network {

bool ReadGrowing(std::size_t size, std::vector<std::uint8_t>& out,
                 const std::function<bool(std::uint8_t* data, std::size_t size)>& readExact,
                 std::size_t provenBytes) {
  // Bytes `out` already holds (a recycled buffer's) are read over as they are: making them
  // again would zero-fill them first. Shrinking costs nothing.
  if (out.size() > size) out.resize(size);
  // An exact reservation: the growth of resize alone could leave twice the final size.
  out.reserve(std::min(size, std::max(provenBytes, kFirstGrowingReadBytes)));
  std::size_t have = 0;
  while (have < size) {
    if (have == out.size()) {
      if (have == out.capacity()) {
        out.reserve(have + std::min(size - have, std::max(have, kFirstGrowingReadBytes)));
      }
      // Made a piece at a time, so that the zero-fill and the read meet the same bytes while
      // they are still in the cache.
      out.resize(have + std::min({size - have, out.capacity() - have, kGrowingReadStepBytes}));
    }
    const std::size_t step = std::min(out.size() - have, kGrowingReadStepBytes);
    if (!readExact(out.data() + have, step)) {
      out.resize(have);
      return false;
    }
    have += step;
  }
  return true;
}

}  // namespace Quillbay::Network
