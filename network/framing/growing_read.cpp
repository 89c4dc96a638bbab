#include "network/framing/growing_read.h"

#include <algorithm>

namespace Quillbay::Network {

bool ReadGrowing(std::size_t size, std::vector<std::uint8_t>& out,
                 const std::function<bool(std::uint8_t* data, std::size_t size)>& readExact) {
  out.clear();
  while (out.size() < size) {
    const std::size_t have = out.size();
    const std::size_t step = std::min(size - have, std::max(have, kFirstGrowingReadBytes));
    // An exact reservation: the growth of resize alone could leave twice the final size.
    out.reserve(have + step);
    out.resize(have + step);
    if (!readExact(out.data() + have, step)) {
      out.resize(have);
      return false;
    }
  }
  return true;
}

}  // namespace Quillbay::Network
