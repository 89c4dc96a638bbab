#pragma once
// The device's TLS identity: one self-signed certificate with the subject
// "CN=Quillbay Clipboard Local Device", created once and found again at every start (in the
// current user's "MY" certificate store on Windows, as a PEM file in the program's
// application-data folder on the host build). Its identity key is the SHA-256 of the
// certificate's subject public key bits: the contents of the public-key bit string of the
// SubjectPublicKeyInfo, not the whole key info and not the certificate.
//
// The identity is loaded at most once per process; a failed attempt is not repeated and its
// message is returned from then on. Every function here may be called from any thread.

#include <optional>
#include <string>

#include "network/base/sha256.h"

namespace Quillbay::Network {

// Loads or creates the identity on the first call; true when a certificate is held, else
// false with the reason.
bool EnsureTlsIdentity(std::string& error);

// The identity key once the identity is loaded; none before or after a failed load.
std::optional<Sha256Digest> TlsIdentityKeySha256();

// Forgets the loaded identity and the outcome of the last attempt, so that the next use loads
// it again as a restarted process would. Certificates handed out before stay valid.
void ForgetTlsIdentityForTesting();

}  // namespace Quillbay::Network
