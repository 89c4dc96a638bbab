#pragma once
// Bytes from the operating system's cryptographically secure generator
// (BCryptGenRandom with the system-preferred generator on Windows, getrandom on the host).

#include <cstddef>
#include <cstdint>

namespace Quillbay {

// Fills all `size` bytes, or returns false.
bool FillSecureRandom(std::uint8_t* data, std::size_t size) noexcept;

}  // namespace Quillbay
