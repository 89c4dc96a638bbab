// Win32: the device identity in the current user's "MY" certificate store (CRYPT32), made by
// CertCreateSelfSignCertificate over a key made first: a 2048-bit exchange key in a named
// container of the RSA/AES provider. Left to itself the call would make an AT_SIGNATURE key of
// the default provider, which Schannel refuses for a server, and under Wine it fails outright,
// since Wine's default provider has no SHA-256.
#include "network/tls/tls_identity_win.h"

#include <ncrypt.h>

#include <cstdio>
#include <vector>

#include "network/base/secure_random.h"
#include "network/tls/process_tls_identity.h"
#include "network/tls/tls_identity.h"
#include "network/tls/tls_socket_io.h"

namespace Quillbay::Network {
namespace {

constexpr wchar_t kSubjectX500[] = L"CN=Quillbay Clipboard Local Device";
constexpr ULONGLONG kOneDayIn100ns = 864'000'000'000ULL;
constexpr WORD kValidityYears = 20;
// Below 2048 bits a key is no longer thought safe, and Wine's Schannel refuses 512-bit ones.
constexpr DWORD kKeyBits = 2048;

bool HasIdentityFriendlyName(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_FRIENDLY_NAME_PROP_ID, nullptr, &size) ||
      size < sizeof(wchar_t)) {
    return false;
  }
  std::vector<wchar_t> name(size / sizeof(wchar_t) + 1, L'\0');
  if (!CertGetCertificateContextProperty(certificate, CERT_FRIENDLY_NAME_PROP_ID, name.data(),
                                         &size)) {
    return false;
  }
  std::wstring text(name.data(), size / sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return text == kTlsIdentityFriendlyName;
}

// Schannel's server role takes only an exchange key of the old CryptoAPI: an AT_SIGNATURE
// key, or a CNG key, would fail every inbound handshake.
bool HasSilentExchangeKey(PCCERT_CONTEXT certificate) {
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD keySpec = 0;
  BOOL callerFrees = FALSE;
  if (!CryptAcquireCertificatePrivateKey(certificate, CRYPT_ACQUIRE_SILENT_FLAG, nullptr, &key,
                                         &keySpec, &callerFrees)) {
    return false;
  }
  if (callerFrees) {
    if (keySpec == CERT_NCRYPT_KEY_SPEC) {
      NCryptFreeObject(key);
    } else {
      CryptReleaseContext(key, 0);
    }
  }
  return keySpec == AT_KEYEXCHANGE;
}

bool HasStrongKey(PCCERT_CONTEXT certificate) {
  return CertGetPublicKeyLength(X509_ASN_ENCODING, &certificate->pCertInfo->SubjectPublicKeyInfo) >=
         kKeyBits;
}

bool IsFit(PCCERT_CONTEXT certificate) {
  return HasIdentityFriendlyName(certificate) &&
         CertVerifyTimeValidity(nullptr, certificate->pCertInfo) == 0 &&
         HasStrongKey(certificate) && HasSilentExchangeKey(certificate);
}

PCCERT_CONTEXT FindFit(HCERTSTORE store) {
  PCCERT_CONTEXT candidate = nullptr;
  // Each call frees the candidate passed back in.
  while (
      (candidate = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W,
                                              kTlsIdentitySubject, candidate)) != nullptr) {
    if (IsFit(candidate)) {
      PCCERT_CONTEXT kept = CertDuplicateCertificateContext(candidate);
      CertFreeCertificateContext(candidate);
      return kept;
    }
  }
  return nullptr;
}

// From the present UTC time minus one day to that moment with the year increased by 20.
void ValidityPeriod(SYSTEMTIME& start, SYSTEMTIME& end) {
  GetSystemTime(&start);
  FILETIME fileTime;
  if (SystemTimeToFileTime(&start, &fileTime)) {
    ULARGE_INTEGER value;
    value.LowPart = fileTime.dwLowDateTime;
    value.HighPart = fileTime.dwHighDateTime;
    value.QuadPart -= kOneDayIn100ns;
    fileTime.dwLowDateTime = value.LowPart;
    fileTime.dwHighDateTime = value.HighPart;
    SYSTEMTIME dayBefore;
    if (FileTimeToSystemTime(&fileTime, &dayBefore)) start = dayBefore;
  }
  end = start;
  end.wYear = static_cast<WORD>(end.wYear + kValidityYears);
}

std::wstring NewContainerName() {
  std::uint8_t bytes[16] = {};
  FillSecureRandom(bytes, sizeof bytes);
  std::wstring name = L"Quillbay Clipboard TLS Identity ";
  for (const std::uint8_t byte : bytes) {
    wchar_t hex[3];
    std::swprintf(hex, 3, L"%02x", byte);
    name += hex;
  }
  return name;
}

// A new exchange key in a new container of the RSA/AES provider, named to the call, which
// then signs the certificate with SHA-256.
PCCERT_CONTEXT CreateWithExchangeKey(CERT_NAME_BLOB& subject, CRYPT_ALGORITHM_IDENTIFIER& algorithm,
                                     SYSTEMTIME& start, SYSTEMTIME& end,
                                     CERT_EXTENSIONS& extensions) {
  const std::wstring container = NewContainerName();
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                            CRYPT_NEWKEYSET)) {
    return nullptr;
  }
  HCRYPTKEY key = 0;
  const bool generated = CryptGenKey(provider, AT_KEYEXCHANGE, kKeyBits << 16, &key);
  if (generated) CryptDestroyKey(key);
  // Released before use: the provider stores the new key only when its last handle goes, and
  // the certificate call opens the container afresh (it would otherwise make a default key).
  CryptReleaseContext(provider, 0);
  PCCERT_CONTEXT created = nullptr;
  if (generated) {
    CRYPT_KEY_PROV_INFO keyInfo{};
    keyInfo.pwszContainerName = const_cast<wchar_t*>(container.c_str());
    keyInfo.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
    keyInfo.dwProvType = PROV_RSA_AES;
    keyInfo.dwKeySpec = AT_KEYEXCHANGE;
    created = CertCreateSelfSignCertificate(0, &subject, 0, &keyInfo, &algorithm, &start, &end,
                                            &extensions);
  }
  const DWORD failure = GetLastError();
  if (created == nullptr) {
    HCRYPTPROV ignored = 0;
    CryptAcquireContextW(&ignored, container.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                         CRYPT_DELETEKEYSET);
    SetLastError(failure);
  }
  return created;
}

bool CreateIdentity(HCERTSTORE store, PCCERT_CONTEXT& stored, std::string& error) {
  DWORD subjectSize = 0;
  std::vector<BYTE> subjectBytes;
  if (CertStrToNameW(X509_ASN_ENCODING, kSubjectX500, CERT_X500_NAME_STR, nullptr, nullptr,
                     &subjectSize, nullptr)) {
    subjectBytes.resize(subjectSize);
  }
  if (subjectBytes.empty() ||
      !CertStrToNameW(X509_ASN_ENCODING, kSubjectX500, CERT_X500_NAME_STR, nullptr,
                      subjectBytes.data(), &subjectSize, nullptr)) {
    error = "encode TLS certificate subject failed";
    return false;
  }
  CERT_NAME_BLOB subject{subjectSize, subjectBytes.data()};
  SYSTEMTIME start, end;
  ValidityPeriod(start, end);
  CRYPT_ALGORITHM_IDENTIFIER algorithm{};
  algorithm.pszObjId = const_cast<char*>(szOID_RSA_SHA256RSA);
  CERT_EXTENSIONS extensions{0, nullptr};

  PCCERT_CONTEXT created = CreateWithExchangeKey(subject, algorithm, start, end, extensions);
  if (created == nullptr) {
    error = TlsWinErrorFailure("CertCreateSelfSignCertificate", GetLastError());
    return false;
  }
  CRYPT_DATA_BLOB friendlyName{
      sizeof kTlsIdentityFriendlyName,
      reinterpret_cast<BYTE*>(const_cast<wchar_t*>(kTlsIdentityFriendlyName))};
  const bool persisted =
      CertSetCertificateContextProperty(created, CERT_FRIENDLY_NAME_PROP_ID, 0, &friendlyName) &&
      CertAddCertificateContextToStore(store, created, CERT_STORE_ADD_ALWAYS, &stored);
  const DWORD failure = GetLastError();
  CertFreeCertificateContext(created);
  // A store may write an addition out only when it is finally closed, which the identity
  // context kept until the process ends would put off for good (Wine does so). A store with
  // nothing to commit refuses the call, which is harmless.
  if (persisted) CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  if (!persisted) {
    error = TlsWinErrorFailure("persist TLS identity certificate", failure);
    return false;
  }
  return true;
}

bool LoadFromUserStore(TlsIdentity& identity, std::string& error) {
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY");
  if (store == nullptr) {
    error = TlsWinErrorFailure("open current-user certificate store", GetLastError());
    return false;
  }
  const bool loaded = LoadOrCreateTlsIdentity(store, identity, error);
  CertCloseStore(store, 0);
  return loaded;
}

ProcessTlsIdentity<TlsIdentity>& Process() {
  // Used until the process ends, and so is its certificate: credentials refer to it.
  static auto* identity = new ProcessTlsIdentity<TlsIdentity>(LoadFromUserStore);
  return *identity;
}

}  // namespace

bool HashPublicKeyBits(PCCERT_CONTEXT certificate, Sha256Digest& out) {
  if (certificate == nullptr || certificate->pCertInfo == nullptr) return false;
  const CRYPT_BIT_BLOB& bits = certificate->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  if (bits.pbData == nullptr || bits.cbData == 0) return false;
  return ComputeSha256(bits.pbData, bits.cbData, out);
}

bool LoadOrCreateTlsIdentity(HCERTSTORE store, TlsIdentity& identity, std::string& error) {
  if (PCCERT_CONTEXT found = FindFit(store)) {
    if (!HashPublicKeyBits(found, identity.keySha256)) {
      CertFreeCertificateContext(found);
      error = "hash stored TLS public key failed";
      return false;
    }
    identity.certificate = found;
    return true;
  }
  PCCERT_CONTEXT stored = nullptr;
  if (!CreateIdentity(store, stored, error)) return false;
  if (!HashPublicKeyBits(stored, identity.keySha256)) {
    CertFreeCertificateContext(stored);
    error = "hash local TLS public key failed";
    return false;
  }
  identity.certificate = stored;
  return true;
}

bool UseTlsIdentity(const std::function<bool(const TlsIdentity&, std::string&)>& use,
                    std::string& error) {
  return Process().Use(use, error);
}

bool EnsureTlsIdentity(std::string& error) {
  return UseTlsIdentity([](const TlsIdentity&, std::string&) { return true; }, error);
}

std::optional<Sha256Digest> TlsIdentityKeySha256() { return Process().KeySha256(); }

// The forgotten certificate is not freed: credentials made from it may still be in use.
void ForgetTlsIdentityForTesting() { Process().Forget(); }

}  // namespace Quillbay::Network
