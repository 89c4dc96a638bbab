// Win32: SHA-256 through CNG (BCryptOpenAlgorithmProvider "SHA256", hash object sized by the
// provider's "ObjectLength").
#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <vector>

#include "network/base/sha256.h"

namespace Quillbay {

struct Sha256Hasher::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;
  bool failed = false;

  ~Impl() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256Hasher::Sha256Hasher() : impl(std::make_unique<Impl>()) {
  Impl& s = *impl;
  DWORD objectLength = 0, written = 0;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    s.algorithm = nullptr;  // Not to be closed, and ProviderAvailable() reads it.
    s.failed = true;
    return;
  }
  if (!BCRYPT_SUCCESS(BCryptGetProperty(s.algorithm, BCRYPT_OBJECT_LENGTH,
                                        reinterpret_cast<PUCHAR>(&objectLength),
                                        sizeof objectLength, &written, 0))) {
    s.failed = true;
    return;
  }
  s.object.resize(objectLength);
  if (!BCRYPT_SUCCESS(
          BCryptCreateHash(s.algorithm, &s.hash, s.object.data(), objectLength, nullptr, 0, 0))) {
    s.hash = nullptr;
    s.failed = true;
  }
}

Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::Ok() const noexcept { return !impl->failed; }

bool Sha256Hasher::ProviderAvailable() const noexcept { return impl->algorithm != nullptr; }

bool Sha256Hasher::Update(const std::uint8_t* data, std::size_t size) noexcept {
  while (!impl->failed && size > 0) {
    const ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptHashData(impl->hash, const_cast<PUCHAR>(data), chunk, 0))) {
      impl->failed = true;
    }
    data += chunk;
    size -= chunk;
  }
  return !impl->failed;
}

bool Sha256Hasher::Finish(Sha256Digest& out) noexcept {
  if (impl->failed) return false;
  impl->failed = true;  // A CNG hash cannot be continued after BCryptFinishHash.
  return BCRYPT_SUCCESS(
      BCryptFinishHash(impl->hash, out.data(), static_cast<ULONG>(out.size()), 0));
}

}  // namespace Quillbay
