#pragma once
// SHA-256 through the platform's provider (CNG on Windows, OpenSSL on the host build).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Quillbay {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental hash. Not thread-safe; one owner at a time.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  // False when the provider could not be opened; then every other call fails too.
  bool Ok() const noexcept;
  // False when the platform's SHA-256 provider itself could not be opened, as opposed to a
  // hash object that could not be made from it.
  bool ProviderAvailable() const noexcept;
  bool Update(const std::uint8_t* data, std::size_t size) noexcept;
  // Writes the digest; the hasher cannot be used afterwards.
  bool Finish(Sha256Digest& out) noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// One-shot digest; false when hashing failed (out is then unspecified).
bool ComputeSha256(const std::uint8_t* data, std::size_t size, Sha256Digest& out) noexcept;

}  // namespace Quillbay
