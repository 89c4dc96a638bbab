#pragma once
// Offer and transfer ids (16 bytes) and file-channel tokens (32 bytes): random, never all
// zero, because the codec reads an all-zero id or token as "none" and refuses it where one
// is required.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace Quillbay::Components::Files {

using FileTransferId = std::array<std::uint8_t, 16>;
using FileTransferToken = std::array<std::uint8_t, 32>;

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

// From the system's secure generator.
FileTransferId NewTransferId();
FileTransferToken NewTransferToken();

bool IsZeroId(const FileTransferId& id);
bool IsNonZeroToken(const FileTransferToken& token);

// 32 lowercase hexadecimal characters, two per byte in array order, high nibble first.
std::string FileTransferIdToHex(const FileTransferId& id);

}  // namespace Quillbay::Components::Files
