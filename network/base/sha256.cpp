#include "network/base/sha256.h"

namespace Quillbay {

bool ComputeSha256(const std::uint8_t* data, std::size_t size, Sha256Digest& out) noexcept {
  Sha256Hasher hasher;
  return hasher.Update(data, size) && hasher.Finish(out);
}

}  // namespace Quillbay
