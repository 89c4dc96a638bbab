#pragma once
// SHA-256 for the file-transfer code, over the platform's provider (CNG in the windows build,
// OpenSSL in the host build), with failures as Results.

#include <cstdint>
#include <memory>
#include <span>

#include "components/files/protocol/file_transfer_result.h"
#include "network/base/sha256.h"

namespace Quillbay::Components::Files {

using Sha256Digest = Quillbay::Sha256Digest;

// An incremental hash. Moved, never copied; one owner at a time.
class Sha256 {
 public:
  // Fails with 14 "SHA-256 unavailable" when the provider cannot be opened and with
  // 14 "SHA-256 initialization" when no hash can be made from it.
  static Result<Sha256> Open();

  Sha256(Sha256&&) noexcept = default;
  Sha256& operator=(Sha256&&) noexcept = default;
  ~Sha256();

  // Fails with 14 "SHA-256 update".
  Result<void> Update(std::span<const std::uint8_t> bytes);
  // The digest of every byte given; fails with 14 "SHA-256 finish". The hash cannot be
  // continued afterwards.
  Result<Sha256Digest> Finish();

 private:
  explicit Sha256(std::unique_ptr<Sha256Hasher> hasher) : hasher(std::move(hasher)) {}

  std::unique_ptr<Sha256Hasher> hasher;  // Never null in an object that was not moved from.
};

}  // namespace Quillbay::Components::Files
