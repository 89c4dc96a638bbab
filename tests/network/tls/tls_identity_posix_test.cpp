// The host build's identity file: what is made, what is found again, what is passed over.
#include "network/tls/tls_identity_posix.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Network {
namespace {

using Testing::TempFolder;

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Pem(const X509* certificate, const EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, const_cast<X509*>(certificate));
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

// The identity key by another road than the code's: for RSA, the bit string of the key info
// holds the DER RSAPublicKey, which i2d_PublicKey writes from the key itself.
Sha256Digest RsaPublicKeyDigest(const EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int size = i2d_PublicKey(key, &der);
  Sha256Digest digest{};
  EXPECT_GT(size, 0);
  EXPECT_TRUE(ComputeSha256(der, static_cast<std::size_t>(size), digest));
  OPENSSL_free(der);
  return digest;
}

std::time_t AsTime(const ASN1_TIME* time) {
  std::tm parts{};
  EXPECT_EQ(ASN1_TIME_to_tm(time, &parts), 1);
  return timegm(&parts);
}

TEST(TlsIdentityPosixTest, CreatesTheSelfSignedIdentityOnce) {
  const TempFolder temp;
  const std::filesystem::path folder = temp / "QuillbayClipboard";  // Made when missing.
  TlsIdentity identity;
  std::string error;
  ASSERT_TRUE(LoadOrCreateTlsIdentity(folder, identity, error)) << error;
  const X509* certificate = identity.certificate.get();

  char name[128] = {};
  X509_NAME_oneline(X509_get_subject_name(certificate), name, sizeof name);
  EXPECT_STREQ(name, "/CN=Quillbay Clipboard Local Device");
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)),
            0);
  EXPECT_EQ(X509_get_signature_nid(certificate), NID_sha256WithRSAEncryption);
  EXPECT_EQ(EVP_PKEY_get_base_id(identity.key.get()), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(identity.key.get()), 2048);
  EXPECT_EQ(X509_get_ext_count(certificate), 0);
  EXPECT_EQ(X509_verify(const_cast<X509*>(certificate), identity.key.get()), 1) << "self-signed";
  const std::time_t now = std::time(nullptr);
  const std::time_t start = AsTime(X509_get0_notBefore(certificate));
  EXPECT_NEAR(static_cast<double>(now - start), 86'400.0, 120.0) << "valid from a day ago";
  std::tm startParts{}, endParts{};
  gmtime_r(&start, &startParts);
  const std::time_t end = AsTime(X509_get0_notAfter(certificate));
  gmtime_r(&end, &endParts);
  EXPECT_EQ(endParts.tm_year, startParts.tm_year + 20);
  EXPECT_EQ(endParts.tm_yday, startParts.tm_yday);

  EXPECT_EQ(identity.keySha256, RsaPublicKeyDigest(identity.key.get()));

  const std::filesystem::path file = folder / kTlsIdentityFileName;
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the private key is the owner's alone";
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(file), Pem(certificate, identity.key.get()));
}

TEST(TlsIdentityPosixTest, TheStoredIdentityIsFoundAgainAfterARestart) {
  const TempFolder folder;
  TlsIdentity first, second;
  std::string error;
  ASSERT_TRUE(LoadOrCreateTlsIdentity(folder.Path(), first, error)) << error;
  const std::string stored = Quillbay::Testing::ReadWholeFile(folder / kTlsIdentityFileName);
  ASSERT_TRUE(LoadOrCreateTlsIdentity(folder.Path(), second, error)) << error;
  EXPECT_EQ(second.keySha256, first.keySha256);
  EXPECT_EQ(Quillbay::Testing::ReadWholeFile(folder / kTlsIdentityFileName), stored)
      << "the file is not rewritten";
}

// Builds a certificate that fails one of the checks, for the table below.
std::string UnfitPem(const std::string& why) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  EVP_PKEY* otherKey = EVP_RSA_gen(2048);
  X509* certificate = X509_new();
  X509_set_version(certificate, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
  X509_NAME* name = X509_get_subject_name(certificate);
  const std::string commonName =
      why == "another subject" ? "Someone Else" : "Quillbay Clipboard Local Device";
  X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  const std::time_t now = std::time(nullptr);
  const bool expired = why == "expired";
  const bool notYet = why == "not valid yet";
  ASN1_TIME_set(X509_getm_notBefore(certificate), notYet ? now + 86'400 : now - 10 * 86'400);
  ASN1_TIME_set(X509_getm_notAfter(certificate), expired ? now - 86'400 : now + 10 * 86'400);
  X509_set_pubkey(certificate, key);
  X509_sign(certificate, key, EVP_sha256());
  std::string pem = Pem(certificate, why == "another key" ? otherKey : key);
  if (why == "damaged") pem.replace(pem.size() / 3, 8, "!!!!!!!!");
  if (why == "certificate without key") pem = pem.substr(0, pem.find("-----BEGIN PRIVATE KEY"));
  X509_free(certificate);
  EVP_PKEY_free(key);
  EVP_PKEY_free(otherKey);
  return pem;
}

TEST(TlsIdentityPosixTest, AnUnfitStoredIdentityIsReplaced) {
  for (const std::string why : {"expired", "not valid yet", "another subject", "another key",
                                "damaged", "certificate without key", "empty"}) {
    SCOPED_TRACE(why);
    const TempFolder folder;
    const std::filesystem::path file = folder / kTlsIdentityFileName;
    const std::string unfit = why == "empty" ? "" : UnfitPem(why);
    WriteFile(file, unfit);
    TlsIdentity identity;
    std::string error;
    ASSERT_TRUE(LoadOrCreateTlsIdentity(folder.Path(), identity, error)) << error;
    const std::string replaced = Quillbay::Testing::ReadWholeFile(file);
    EXPECT_NE(replaced, unfit);
    EXPECT_EQ(replaced, Pem(identity.certificate.get(), identity.key.get()));
  }
}

// A read error must not cost the device its identity: nothing is replaced.
TEST(TlsIdentityPosixTest, AnUnreadableStoredIdentityFailsWithoutReplacingIt) {
  const TempFolder folder;
  std::filesystem::create_directory(folder / kTlsIdentityFileName);
  TlsIdentity identity;
  std::string error;
  EXPECT_FALSE(LoadOrCreateTlsIdentity(folder.Path(), identity, error));
  EXPECT_EQ(error.rfind("read stored TLS identity failed", 0), 0u) << error;
  EXPECT_TRUE(std::filesystem::is_directory(folder / kTlsIdentityFileName));
}

}  // namespace
}  // namespace Quillbay::Network
