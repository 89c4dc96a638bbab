#pragma once
// Host build: the device identity as OpenSSL objects, kept as one PEM file (certificate, then
// the unencrypted PKCS#8 key, readable by the owner only) named kTlsIdentityFileName in the
// program's application-data folder.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "network/base/sha256.h"

namespace Quillbay::Network {

inline constexpr char kTlsIdentityFileName[] = "tls-identity-v1.pem";

struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct EvpPkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct TlsIdentity {
  std::unique_ptr<X509, X509Deleter> certificate;
  std::unique_ptr<EVP_PKEY, EvpPkeyDeleter> key;
  Sha256Digest keySha256{};
};

// SHA-256 of the certificate's subject public key bits; false when it has none.
bool HashPublicKeyBits(const X509* certificate, Sha256Digest& out);

// Takes the identity stored in `folder` when it fits (the subject above, valid now, its key
// matching the certificate); otherwise makes a new one and stores it there, replacing an
// unfit file. A file that exists but cannot be read fails instead of being replaced, so a
// passing read error never changes the device's identity.
bool LoadOrCreateTlsIdentity(const std::filesystem::path& folder, TlsIdentity& identity,
                             std::string& error);

// Runs `use` with the process's identity, loading it first when needed, under the identity
// mutex; false with the load error when there is none, else the result of `use`.
bool UseTlsIdentity(const std::function<bool(const TlsIdentity&, std::string&)>& use,
                    std::string& error);

// Keeps the process's identity in `folder` instead of the application-data folder, and
// forgets any identity loaded before.
void SetTlsIdentityFolderForTesting(const std::filesystem::path& folder);

}  // namespace Quillbay::Network
