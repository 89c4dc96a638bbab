// The identity search and creation against in-memory certificate stores, so that the tests
// neither depend on nor change what the "MY" store holds. The key containers they make are
// deleted again.
#include "network/tls/tls_identity_win.h"

#include <gtest/gtest.h>
#include <ncrypt.h>

#include <optional>
#include <string>
#include <vector>

namespace Quillbay::Network {
namespace {

// The key a certificate names (its CERT_KEY_PROV_INFO property).
struct KeyInfo {
  std::wstring container;
  std::wstring provider;
  DWORD providerType = 0;  // 0 for a CNG key storage provider.
  DWORD keySpec = 0;
};

std::optional<KeyInfo> KeyInfoOf(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
    return std::nullopt;
  std::vector<BYTE> bytes(size);
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, bytes.data(),
                                         &size))
    return std::nullopt;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(bytes.data());
  auto text = [](const wchar_t* value) { return std::wstring(value != nullptr ? value : L""); };
  return KeyInfo{text(info->pwszContainerName), text(info->pwszProvName), info->dwProvType,
                 info->dwKeySpec};
}

// An in-memory store that frees its certificates and their key containers when it goes.
class MemoryStore {
 public:
  MemoryStore() : store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr)) {}
  ~MemoryStore() {
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
      DeleteKeyOf(certificate);
    }
    CertCloseStore(store, 0);
  }
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  HCERTSTORE Get() const { return store; }
  int Count() const {
    int count = 0;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) ++count;
    return count;
  }

 private:
  static void DeleteKeyOf(PCCERT_CONTEXT certificate) {
    const std::optional<KeyInfo> key = KeyInfoOf(certificate);
    if (!key) return;
    if (key->providerType == 0) {
      NCRYPT_PROV_HANDLE provider = 0;
      NCRYPT_KEY_HANDLE handle = 0;
      if (NCryptOpenStorageProvider(&provider, key->provider.c_str(), 0) == 0) {
        if (NCryptOpenKey(provider, &handle, key->container.c_str(), 0, 0) == 0)
          NCryptDeleteKey(handle, 0);
        NCryptFreeObject(provider);
      }
      return;
    }
    HCRYPTPROV ignored = 0;
    CryptAcquireContextW(&ignored, key->container.c_str(), key->provider.c_str(), key->providerType,
                         CRYPT_DELETEKEYSET);
  }

  HCERTSTORE store;
};

std::wstring Subject(PCCERT_CONTEXT certificate, const CERT_NAME_BLOB& name) {
  wchar_t text[256] = {};
  CertNameToStrW(certificate->dwCertEncodingType, const_cast<CERT_NAME_BLOB*>(&name),
                 CERT_X500_NAME_STR, text, 256);
  return text;
}

std::wstring FriendlyName(PCCERT_CONTEXT certificate) {
  wchar_t text[128] = {};
  DWORD size = sizeof text;
  if (!CertGetCertificateContextProperty(certificate, CERT_FRIENDLY_NAME_PROP_ID, text, &size))
    return L"";
  return text;
}

bool SetFriendlyName(PCCERT_CONTEXT certificate, const wchar_t* name) {
  CRYPT_DATA_BLOB blob{static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t)),
                       reinterpret_cast<BYTE*>(const_cast<wchar_t*>(name))};
  return CertSetCertificateContextProperty(certificate, CERT_FRIENDLY_NAME_PROP_ID, 0, &blob);
}

// The identity key by another road than the code's: decode the key bits as an RSA key and
// encode that key again as DER.
Sha256Digest ReencodedRsaKeyDigest(PCCERT_CONTEXT certificate) {
  const CRYPT_BIT_BLOB& bits = certificate->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  BYTE* blob = nullptr;
  DWORD blobSize = 0;
  EXPECT_TRUE(CryptDecodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, bits.pbData,
                                  bits.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob, &blobSize));
  BYTE* der = nullptr;
  DWORD derSize = 0;
  EXPECT_TRUE(CryptEncodeObjectEx(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, blob,
                                  CRYPT_ENCODE_ALLOC_FLAG, nullptr, &der, &derSize));
  Sha256Digest digest{};
  EXPECT_TRUE(ComputeSha256(der, derSize, digest));
  LocalFree(blob);
  LocalFree(der);
  return digest;
}

ULONGLONG Ticks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

TEST(TlsIdentityWinTest, CreatesTheIdentityInAStoreWithoutOneAndFindsItAgain) {
  const MemoryStore store;
  TlsIdentity identity;
  std::string error;
  ASSERT_TRUE(LoadOrCreateTlsIdentity(store.Get(), identity, error)) << error;
  PCCERT_CONTEXT certificate = identity.certificate;
  const CERT_INFO& info = *certificate->pCertInfo;
  EXPECT_EQ(Subject(certificate, info.Subject), L"CN=Quillbay Clipboard Local Device");
  EXPECT_EQ(Subject(certificate, info.Issuer), L"CN=Quillbay Clipboard Local Device");
  EXPECT_EQ(FriendlyName(certificate), kTlsIdentityFriendlyName);
  EXPECT_STREQ(info.SignatureAlgorithm.pszObjId, "1.2.840.113549.1.1.11");
  EXPECT_EQ(info.cExtension, 0u);
  EXPECT_GE(CertGetPublicKeyLength(X509_ASN_ENCODING,
                                   const_cast<CERT_PUBLIC_KEY_INFO*>(&info.SubjectPublicKeyInfo)),
            2048u);

  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const double hoursBefore =
      static_cast<double>(Ticks(now) - Ticks(info.NotBefore)) / 36'000'000'000.0;
  EXPECT_NEAR(hoursBefore, 24.0, 0.1) << "valid from a day ago";
  SYSTEMTIME start, end;
  ASSERT_TRUE(FileTimeToSystemTime(&info.NotBefore, &start));
  ASSERT_TRUE(FileTimeToSystemTime(&info.NotAfter, &end));
  EXPECT_EQ(end.wYear, start.wYear + 20);
  EXPECT_EQ(end.wMonth, start.wMonth);
  EXPECT_EQ(end.wDay, start.wDay);

  EXPECT_EQ(identity.keySha256, ReencodedRsaKeyDigest(certificate));
  const std::optional<KeyInfo> key = KeyInfoOf(certificate);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->keySpec, static_cast<DWORD>(AT_KEYEXCHANGE)) << "Schannel's server role needs it";
  EXPECT_EQ(key->providerType, static_cast<DWORD>(PROV_RSA_AES));
  EXPECT_FALSE(key->container.empty());

  TlsIdentity again;
  ASSERT_TRUE(LoadOrCreateTlsIdentity(store.Get(), again, error)) << error;
  EXPECT_EQ(again.keySha256, identity.keySha256);
  EXPECT_EQ(store.Count(), 1) << "found, not made again";
  CertFreeCertificateContext(identity.certificate);
  CertFreeCertificateContext(again.certificate);
}

std::wstring NewTestContainer() {
  static int made = 0;
  return L"Quillbay Clipboard TLS Identity test " + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++made);
}

// A certificate as another program, or an earlier version of this one, could have left it:
// the identity's subject and friendly name over a key of the given kind and size in a new
// container of the RSA/AES provider (which works on Windows and Wine), valid over the years
// given. Added to `store`; returns its identity key.
Sha256Digest AddStoredIdentity(HCERTSTORE store, DWORD keySpec, DWORD keyBits, WORD fromYear,
                               WORD toYear) {
  const std::wstring container = NewTestContainer();
  HCRYPTPROV provider = 0;
  EXPECT_TRUE(CryptAcquireContextW(&provider, container.c_str(), MS_ENH_RSA_AES_PROV_W,
                                   PROV_RSA_AES, CRYPT_NEWKEYSET))
      << GetLastError();
  HCRYPTKEY key = 0;
  EXPECT_TRUE(CryptGenKey(provider, keySpec, keyBits << 16, &key)) << GetLastError();
  CryptDestroyKey(key);
  CryptReleaseContext(provider, 0);
  BYTE subjectBytes[256];
  DWORD subjectSize = sizeof subjectBytes;
  CertStrToNameW(X509_ASN_ENCODING, L"CN=Quillbay Clipboard Local Device", CERT_X500_NAME_STR,
                 nullptr, subjectBytes, &subjectSize, nullptr);
  CERT_NAME_BLOB subject{subjectSize, subjectBytes};
  CRYPT_KEY_PROV_INFO keyInfo{};
  keyInfo.pwszContainerName = const_cast<wchar_t*>(container.c_str());
  keyInfo.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
  keyInfo.dwProvType = PROV_RSA_AES;
  keyInfo.dwKeySpec = keySpec;
  CRYPT_ALGORITHM_IDENTIFIER algorithm{const_cast<char*>(szOID_RSA_SHA256RSA), {}};
  SYSTEMTIME start{fromYear, 1, 1, 1, 0, 0, 0, 0};
  SYSTEMTIME end{toYear, 1, 1, 1, 0, 0, 0, 0};
  CERT_EXTENSIONS extensions{0, nullptr};
  PCCERT_CONTEXT certificate = CertCreateSelfSignCertificate(0, &subject, 0, &keyInfo, &algorithm,
                                                             &start, &end, &extensions);
  Sha256Digest digest{};
  EXPECT_NE(certificate, nullptr) << GetLastError();
  if (certificate == nullptr) return digest;
  EXPECT_TRUE(SetFriendlyName(certificate, kTlsIdentityFriendlyName));
  EXPECT_TRUE(CertAddCertificateContextToStore(store, certificate, CERT_STORE_ADD_ALWAYS, nullptr));
  EXPECT_TRUE(HashPublicKeyBits(certificate, digest));
  CertFreeCertificateContext(certificate);
  return digest;
}

// A stored identity is kept only with a key that Schannel can serve with; any other is
// replaced as an unfit one is, since the search would otherwise find it again at every start.
TEST(TlsIdentityWinTest, OnlyAStoredExchangeKeyOfAtLeast2048BitsIsKept) {
  struct Case {
    const char* name;
    DWORD keySpec;
    DWORD keyBits;
    bool kept;
  };
  const Case kCases[] = {
      {"AT_SIGNATURE key: Schannel's server role refuses it", AT_SIGNATURE, 2048, false},
      {"1024-bit exchange key: too short", AT_KEYEXCHANGE, 1024, false},
      {"2048-bit exchange key: fit", AT_KEYEXCHANGE, 2048, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const MemoryStore store;
    const Sha256Digest stored = AddStoredIdentity(store.Get(), c.keySpec, c.keyBits, 2020, 2045);
    ASSERT_EQ(store.Count(), 1);

    TlsIdentity identity;
    std::string error;
    ASSERT_TRUE(LoadOrCreateTlsIdentity(store.Get(), identity, error)) << error;
    EXPECT_EQ(identity.keySha256 == stored, c.kept);
    EXPECT_EQ(store.Count(), c.kept ? 1 : 2) << "a replaced one stays in the store";
    const std::optional<KeyInfo> key = KeyInfoOf(identity.certificate);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->keySpec, static_cast<DWORD>(AT_KEYEXCHANGE));

    TlsIdentity again;
    ASSERT_TRUE(LoadOrCreateTlsIdentity(store.Get(), again, error)) << error;
    EXPECT_EQ(again.keySha256, identity.keySha256) << "the replacement is found at the next start";
    EXPECT_EQ(store.Count(), c.kept ? 1 : 2);
    CertFreeCertificateContext(identity.certificate);
    CertFreeCertificateContext(again.certificate);
  }
}

TEST(TlsIdentityWinTest, UnfitCandidatesArePassedOverAndKept) {
  const MemoryStore store;
  std::vector<Sha256Digest> unfitKeys;
  {
    // Two fit identities made by the code itself, then spoilt: one renamed, one copied
    // without its key.
    const MemoryStore scratch;
    TlsIdentity made;
    std::string error;
    ASSERT_TRUE(LoadOrCreateTlsIdentity(scratch.Get(), made, error)) << error;
    PCCERT_CONTEXT renamed = nullptr;
    ASSERT_TRUE(CertAddCertificateContextToStore(store.Get(), made.certificate,
                                                 CERT_STORE_ADD_ALWAYS, &renamed));
    ASSERT_TRUE(SetFriendlyName(renamed, L"Quillbay Clipboard TLS Identity v2"));
    unfitKeys.push_back(made.keySha256);
    CertFreeCertificateContext(renamed);
    // The key container now belongs to `store`'s copy; `scratch` must not delete it.
    CertSetCertificateContextProperty(made.certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, nullptr);
    CertFreeCertificateContext(made.certificate);

    TlsIdentity second;
    const MemoryStore scratch2;
    ASSERT_TRUE(LoadOrCreateTlsIdentity(scratch2.Get(), second, error)) << error;
    PCCERT_CONTEXT keyless = CertCreateCertificateContext(
        X509_ASN_ENCODING, second.certificate->pbCertEncoded, second.certificate->cbCertEncoded);
    ASSERT_NE(keyless, nullptr);
    ASSERT_TRUE(SetFriendlyName(keyless, kTlsIdentityFriendlyName));
    ASSERT_TRUE(
        CertAddCertificateContextToStore(store.Get(), keyless, CERT_STORE_ADD_ALWAYS, nullptr));
    unfitKeys.push_back(second.keySha256);
    CertFreeCertificateContext(keyless);
    CertFreeCertificateContext(second.certificate);
  }
  unfitKeys.push_back(
      AddStoredIdentity(store.Get(), AT_KEYEXCHANGE, 2048, 2001, 2002));  // Expired.
  ASSERT_EQ(store.Count(), 3);

  TlsIdentity identity;
  std::string error;
  ASSERT_TRUE(LoadOrCreateTlsIdentity(store.Get(), identity, error)) << error;
  for (const Sha256Digest& unfit : unfitKeys) EXPECT_NE(identity.keySha256, unfit);
  EXPECT_EQ(store.Count(), 4) << "a new identity was added and the unfit ones stayed";
  CertFreeCertificateContext(identity.certificate);
}

}  // namespace
}  // namespace Quillbay::Network
