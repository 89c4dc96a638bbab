#include "network/framing/growing_read.h"

#include <algorithm>

namespace Quillbay::Network {

bool ReadGrowing(std::size_t size, std::vector<std::uint8_t>& out,
                 const std::function<bool(std::uint8_t* data, std::size_t size)>& readExact,
                 std::size_t provenBytes) {
  out.clear();
  // An exact reservation: the growth of resize alone could leave twice the final size.
  out.reserve(std::min(size, std::max(provenBytes, kFirstGrowingReadBytes)));
  while (out.size() < size) {
    const std::size_t have = out.size();
    if (have == out.capacity()) {
      out.reserve(have + std::min(size - have, std::max(have, kFirstGrowingReadBytes)));
    }
    // Filled a piece at a time, so that the zero-fill and the read meet the same bytes while
    // they are still in the cache.
    const std::size_t step = std::min({size - have, out.capacity() - have, kGrowingReadStepBytes});
    out.resize(have + step);
    if (!readExact(out.data() + have, step)) {
      out.resize(have);
      return false;
    }
  }
  return true;
}

}  // namespace Quillbay::Network
