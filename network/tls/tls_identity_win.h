#pragma once
// Windows build: the device identity in a certificate store. Include from _win files only.

// <wincrypt.h> builds on <windows.h>.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <functional>
#include <string>

#include "network/base/sha256.h"

namespace Quillbay::Network {

inline constexpr wchar_t kTlsIdentitySubject[] = L"Quillbay Clipboard Local Device";
inline constexpr wchar_t kTlsIdentityFriendlyName[] = L"Quillbay Clipboard TLS Identity v1";

struct TlsIdentity {
  PCCERT_CONTEXT certificate = nullptr;  // Owned by whoever filled this record.
  Sha256Digest keySha256{};
};

// SHA-256 of the certificate's subject public key bits; false when it has none.
bool HashPublicKeyBits(PCCERT_CONTEXT certificate, Sha256Digest& out);

// Takes the first certificate in `store` with the identity's subject and friendly name that
// is valid now and whose key is a CryptoAPI exchange key (AT_KEYEXCHANGE) of at least 2048
// bits that can be acquired silently; otherwise creates a new one with such a key and adds it
// to `store` (unfit ones stay). On success `identity.certificate` is a context the caller
// frees.
bool LoadOrCreateTlsIdentity(HCERTSTORE store, TlsIdentity& identity, std::string& error);

// Runs `use` with the process's identity (from the current user's "MY" store), loading it
// first when needed, under the identity mutex; false with the load error when there is none,
// else the result of `use`. The certificate lives until the process ends.
bool UseTlsIdentity(const std::function<bool(const TlsIdentity&, std::string&)>& use,
                    std::string& error);

}  // namespace Quillbay::Network
