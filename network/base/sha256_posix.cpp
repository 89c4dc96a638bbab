// Host build: SHA-256 through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "network/base/sha256.h"

namespace Quillbay {

struct Sha256Hasher::Impl {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool failed = false;
  ~Impl() { EVP_MD_CTX_free(context); }
};

Sha256Hasher::Sha256Hasher() : impl(std::make_unique<Impl>()) {
  impl->failed =
      impl->context == nullptr || EVP_DigestInit_ex(impl->context, EVP_sha256(), nullptr) != 1;
}

Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::Ok() const noexcept { return !impl->failed; }

bool Sha256Hasher::ProviderAvailable() const noexcept { return impl->context != nullptr; }

bool Sha256Hasher::Update(const std::uint8_t* data, std::size_t size) noexcept {
  if (!impl->failed && size > 0 && EVP_DigestUpdate(impl->context, data, size) != 1) {
    impl->failed = true;
  }
  return !impl->failed;
}

bool Sha256Hasher::Finish(Sha256Digest& out) noexcept {
  if (impl->failed) return false;
  impl->failed = true;
  unsigned int length = 0;
  return EVP_DigestFinal_ex(impl->context, out.data(), &length) == 1 && length == out.size();
}

}  // namespace Quillbay
