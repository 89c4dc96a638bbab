// Host build: the device identity with OpenSSL 3, a self-signed RSA-2048 certificate with the
// subject, signature algorithm (SHA-256 with RSA) and validity the Windows build gives its own.
#include "network/tls/tls_identity_posix.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "network/base/app_data_folder.h"
#include "network/base/secure_random.h"
#include "network/log/log.h"
#include "network/tls/process_tls_identity.h"
#include "network/tls/tls_identity.h"

namespace Quillbay::Network {
namespace {

constexpr char kSubjectCommonName[] = "Quillbay Clipboard Local Device";
constexpr int kKeyBits = 2048;
constexpr std::time_t kOneDaySeconds = 86'400;
constexpr int kValidityYears = 20;
constexpr std::size_t kSerialBytes = 16;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPointer = std::unique_ptr<BIO, BioDeleter>;

// The earliest queued OpenSSL error as text; the queue is emptied.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string Failure(const std::string& operation) {
  return operation + " failed: " + OpenSslReason();
}

bool HasIdentitySubject(const X509* certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  if (subject == nullptr || X509_NAME_entry_count(subject) != 1) return false;
  char commonName[sizeof kSubjectCommonName + 1] = {};
  const int length = X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(subject), NID_commonName,
                                               commonName, sizeof commonName);
  return length == static_cast<int>(std::strlen(kSubjectCommonName)) &&
         std::strcmp(commonName, kSubjectCommonName) == 0;
}

// Not before its start and not after its end, as the Windows store's time check.
bool IsValidNow(const X509* certificate) {
  return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

enum class StoredIdentity { kLoaded, kAbsent, kUnfit, kFailed };

// The whole file, or none with the reason; `absent` is set when there is no file.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, bool& absent,
                                         std::string& reason) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  absent = fd < 0 && errno == ENOENT;
  std::string bytes;
  bool ok = fd >= 0;
  while (ok) {
    char chunk[4096];
    const ssize_t count = read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  if (!ok) reason = "read stored TLS identity failed: " + std::string(std::strerror(errno));
  if (fd >= 0) close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

StoredIdentity LoadStored(const std::filesystem::path& file, TlsIdentity& identity,
                          std::string& reason) {
  bool absent = false;
  const std::optional<std::string> contents = ReadWholeFile(file, absent, reason);
  if (absent) return StoredIdentity::kAbsent;
  if (!contents) return StoredIdentity::kFailed;
  const std::string& pem = *contents;
  BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) {
    reason = Failure("read stored TLS identity");
    return StoredIdentity::kFailed;
  }
  identity.certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  identity.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  if (!identity.certificate || !identity.key) {
    reason = "unreadable";
  } else if (!HasIdentitySubject(identity.certificate.get())) {
    reason = "another subject";
  } else if (!IsValidNow(identity.certificate.get())) {
    reason = "outside its validity";
  } else if (X509_check_private_key(identity.certificate.get(), identity.key.get()) != 1) {
    ERR_clear_error();
    reason = "key does not match the certificate";
  } else if (!HashPublicKeyBits(identity.certificate.get(), identity.keySha256)) {
    reason = "hash stored TLS public key failed";
    return StoredIdentity::kFailed;
  } else {
    return StoredIdentity::kLoaded;
  }
  return StoredIdentity::kUnfit;
}

bool SetValidity(X509* certificate) {
  const std::time_t start = std::time(nullptr) - kOneDaySeconds;
  std::tm end{};
  if (gmtime_r(&start, &end) == nullptr) return false;
  end.tm_year += kValidityYears;
  const std::time_t endTime = timegm(&end);
  return ASN1_TIME_set(X509_getm_notBefore(certificate), start) != nullptr &&
         ASN1_TIME_set(X509_getm_notAfter(certificate), endTime) != nullptr;
}

bool SetRandomSerial(X509* certificate) {
  std::uint8_t bytes[kSerialBytes];
  if (!FillSecureRandom(bytes, sizeof bytes)) return false;
  bytes[0] &= 0x7F;  // A serial number is a positive integer.
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  const bool ok = number != nullptr &&
                  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
  BN_free(number);
  return ok;
}

bool CreateIdentity(TlsIdentity& identity, std::string& error) {
  identity.key.reset(EVP_RSA_gen(kKeyBits));
  if (!identity.key) {
    error = Failure("generate TLS identity key");
    return false;
  }
  identity.certificate.reset(X509_new());
  X509* certificate = identity.certificate.get();
  X509_NAME* name = certificate == nullptr ? nullptr : X509_get_subject_name(certificate);
  const bool built =
      name != nullptr && X509_set_version(certificate, X509_VERSION_3) == 1 &&
      SetRandomSerial(certificate) &&
      X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(kSubjectCommonName), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(certificate, name) == 1 && SetValidity(certificate) &&
      X509_set_pubkey(certificate, identity.key.get()) == 1 &&
      X509_sign(certificate, identity.key.get(), EVP_sha256()) > 0;
  if (!built) {
    error = Failure("create TLS identity certificate");
    return false;
  }
  if (!HashPublicKeyBits(certificate, identity.keySha256)) {
    error = "hash local TLS public key failed";
    return false;
  }
  return true;
}

std::optional<std::string> EncodePem(const TlsIdentity& identity) {
  BioPointer bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), identity.certificate.get()) != 1 ||
      PEM_write_bio_PrivateKey(bio.get(), identity.key.get(), nullptr, nullptr, 0, nullptr,
                               nullptr) != 1) {
    return std::nullopt;
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Writes a temporary file readable by the owner only, then renames it over `file`, so that a
// crash never leaves half an identity behind.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes,
                         std::string& error) {
  const std::filesystem::path temporary = file.string() + ".new";
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    ok = written > 0;
    if (ok) done += static_cast<std::size_t>(written);
  }
  ok = ok && fsync(fd) == 0;
  if (fd >= 0 && close(fd) != 0) ok = false;
  ok = ok && std::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) {
    error = "persist TLS identity certificate failed: " + std::string(std::strerror(errno));
    unlink(temporary.c_str());
  }
  return ok;
}

std::mutex folderMutex;  // Guards folderForTesting.
std::optional<std::filesystem::path> folderForTesting;

bool LoadFromProgramFolder(TlsIdentity& identity, std::string& error) {
  std::optional<std::filesystem::path> folder;
  {
    std::lock_guard lock(folderMutex);
    folder = folderForTesting;
  }
  if (!folder) folder = ProgramDataFolder();
  if (!folder) {
    error = "locate application data folder failed";
    return false;
  }
  return LoadOrCreateTlsIdentity(*folder, identity, error);
}

ProcessTlsIdentity<TlsIdentity>& Process() {
  // Used until the process ends: threads may still hold credentials made from it at exit.
  static auto* identity = new ProcessTlsIdentity<TlsIdentity>(LoadFromProgramFolder);
  return *identity;
}

}  // namespace

bool HashPublicKeyBits(const X509* certificate, Sha256Digest& out) {
  const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate);
  if (bits == nullptr || bits->length <= 0) return false;
  return ComputeSha256(bits->data, static_cast<std::size_t>(bits->length), out);
}

bool LoadOrCreateTlsIdentity(const std::filesystem::path& folder, TlsIdentity& identity,
                             std::string& error) {
  const std::filesystem::path file = folder / kTlsIdentityFileName;
  std::string reason;
  TlsIdentity stored;
  switch (LoadStored(file, stored, reason)) {
    case StoredIdentity::kLoaded:
      identity = std::move(stored);
      return true;
    case StoredIdentity::kFailed:
      error = reason;
      return false;
    case StoredIdentity::kUnfit:
      Log("Network", "stored TLS identity passed over reason=\"" + reason + "\"");
      break;
    case StoredIdentity::kAbsent:
      break;
  }
  TlsIdentity created;
  if (!CreateIdentity(created, error)) return false;
  std::error_code folderError;
  std::filesystem::create_directories(folder, folderError);
  const std::optional<std::string> pem = EncodePem(created);
  if (!pem) {
    error = Failure("persist TLS identity certificate");
    return false;
  }
  if (!WriteFileAtomically(file, *pem, error)) return false;
  identity = std::move(created);
  return true;
}

bool UseTlsIdentity(const std::function<bool(const TlsIdentity&, std::string&)>& use,
                    std::string& error) {
  return Process().Use(use, error);
}

void SetTlsIdentityFolderForTesting(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(folderMutex);
    folderForTesting = folder;
  }
  Process().Forget();
}

bool EnsureTlsIdentity(std::string& error) {
  return UseTlsIdentity([](const TlsIdentity&, std::string&) { return true; }, error);
}

std::optional<Sha256Digest> TlsIdentityKeySha256() { return Process().KeySha256(); }

void ForgetTlsIdentityForTesting() { Process().Forget(); }

}  // namespace Quillbay::Network
