#include "components/files/protocol/file_transfer_id.h"

#include <algorithm>

#include "network/base/random_source.h"
#include "network/base/secure_random.h"

namespace Quillbay::Components::Files {

FileTransferId NewTransferId() { return DrawNonZeroRandom<16>(FillSecureRandom); }

FileTransferToken NewTransferToken() { return DrawNonZeroRandom<32>(FillSecureRandom); }

bool IsZeroId(const FileTransferId& id) {
  return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
}

bool IsNonZeroToken(const FileTransferToken& token) {
  return std::any_of(token.begin(), token.end(), [](std::uint8_t b) { return b != 0; });
}

std::string FileTransferIdToHex(const FileTransferId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(id.size() * 2);
  for (const std::uint8_t b : id) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

}  // namespace Quillbay::Components::Files
