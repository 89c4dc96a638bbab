#include "components/files/hashing/sha256.h"

namespace Quillbay::Components::Files {

Result<Sha256> Sha256::Open() {
  auto hasher = std::make_unique<Sha256Hasher>();
  if (!hasher->ProviderAvailable()) return Error(ErrorCode::kFailed, "SHA-256 unavailable");
  if (!hasher->Ok()) return Error(ErrorCode::kFailed, "SHA-256 initialization");
  return Sha256(std::move(hasher));
}

Sha256::~Sha256() = default;

Result<void> Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (hasher == nullptr || !hasher->Update(bytes.data(), bytes.size())) {
    return Error(ErrorCode::kFailed, "SHA-256 update");
  }
  return {};
}

Result<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  if (hasher == nullptr || !hasher->Finish(digest)) {
    return Error(ErrorCode::kFailed, "SHA-256 finish");
  }
  return digest;
}

}  // namespace Quillbay::Components::Files
