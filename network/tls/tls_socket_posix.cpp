// Host build: TLS 1.2 through OpenSSL 3 with the same semantics as the Schannel build. OpenSSL
// works on memory buffers only and the socket side is tls_socket_io, as with Schannel, so
// time-outs, keepWaiting and the closed-versus-failed rule are the same code on both builds.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "network/tls/tls_identity_posix.h"
#include "network/tls/tls_socket.h"
#include "network/tls/tls_socket_io.h"

namespace Quillbay::Network {
namespace {

constexpr std::size_t kMaxRecordPlaintext = SSL3_RT_MAX_PLAIN_LENGTH;

// The earliest queued OpenSSL error as text; the queue is emptied.
std::string Failure(const std::string& operation) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return operation + " failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return operation + " failed: " + text;
}

// Trust is decided above this layer from the key hash: any certificate the peer proves it
// holds the key of is accepted, whatever its chain, name or dates.
int AcceptAnyCertificate(int, X509_STORE_CTX*) { return 1; }

// OpenSSL keeps error state per thread and frees it from a thread-exit hook of its own, which
// sanitizer runs caught missing now and then (a receive thread's state leaked about once in 40
// runs). Every thread that uses a TlsSocket therefore frees its state itself as it ends.
struct ThreadStateRelease {
  ~ThreadStateRelease() { OPENSSL_thread_stop(); }
};

void NoteTlsThread() {
  thread_local ThreadStateRelease release;
  (void)release;
}

struct SslCtxDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

struct TlsSocket::Impl {
  SocketHandle socket = kInvalidSocketHandle;  // Not owned.
  bool isServer = false;
  bool established = false;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> context;
  std::unique_ptr<SSL, SslDeleter> ssl;
  BIO* input = nullptr;   // Owned by ssl: bytes from the socket.
  BIO* output = nullptr;  // Owned by ssl: bytes for the socket.
  Sha256Digest localKeySha256{};
  Sha256Digest peerKeySha256{};
  // An SSL object is not safe for concurrent use, so every OpenSSL call takes sslMutex; it is
  // never held during socket I/O, so a blocked read does not hold up senders. Lock order:
  // sendMutex, then sslMutex.
  std::mutex receiveMutex;  // Serialises readers; guards encryptedInput.
  std::mutex sendMutex;     // Serialises whole sends; guards sendFailed.
  std::mutex sslMutex;      // Guards ssl, input and output.
  std::vector<std::uint8_t> encryptedInput;
  bool sendFailed = false;

  bool Configure(const TlsIdentity& identity, std::string& error);
  bool RunHandshake(std::string& error);
  bool FinishHandshake(std::string& error);
  bool FeedInput(std::string& error, const std::function<bool()>& keepWaiting);
  std::vector<std::uint8_t> TakeOutput();
};

bool TlsSocket::Impl::Configure(const TlsIdentity& identity, std::string& error) {
  const std::string operation =
      isServer ? "configure TLS credentials(server)" : "configure TLS credentials(client)";
  context.reset(SSL_CTX_new(TLS_method()));
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(context.get(), identity.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), identity.key.get()) != 1) {
    error = Failure(operation);
    return false;
  }
  // The server asks for and requires a client certificate, as mutual authentication in
  // Schannel does; renegotiation is refused, as the Schannel build fails on it.
  SSL_CTX_set_verify(context.get(),
                     isServer ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT : SSL_VERIFY_PEER,
                     AcceptAnyCertificate);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  ssl.reset(SSL_new(context.get()));
  input = BIO_new(BIO_s_mem());
  output = BIO_new(BIO_s_mem());
  if (!ssl || input == nullptr || output == nullptr) {
    BIO_free(input);
    BIO_free(output);
    input = output = nullptr;
    error = Failure(operation);
    return false;
  }
  SSL_set_bio(ssl.get(), input, output);
  if (isServer) {
    SSL_set_accept_state(ssl.get());
  } else {
    SSL_set_connect_state(ssl.get());
  }
  return true;
}

std::vector<std::uint8_t> TlsSocket::Impl::TakeOutput() {
  std::vector<std::uint8_t> bytes(BIO_ctrl_pending(output));
  if (!bytes.empty()) {
    const int read = BIO_read(output, bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
  }
  return bytes;
}

// Reads once from the socket and hands the bytes to OpenSSL.
bool TlsSocket::Impl::FeedInput(std::string& error, const std::function<bool()>& keepWaiting) {
  encryptedInput.clear();
  if (!ReadTlsSocket(socket, encryptedInput, error, keepWaiting)) return false;
  std::lock_guard lock(sslMutex);
  if (BIO_write(input, encryptedInput.data(), static_cast<int>(encryptedInput.size())) !=
      static_cast<int>(encryptedInput.size())) {
    error = Failure("buffer TLS input");
    return false;
  }
  return true;
}

bool TlsSocket::Impl::RunHandshake(std::string& error) {
  const std::string operation = isServer ? "TLS handshake(server)" : "TLS handshake(client)";
  for (;;) {
    int result, code;
    std::string failure;
    std::vector<std::uint8_t> toSend;
    {
      std::lock_guard lock(sslMutex);
      ERR_clear_error();
      result = SSL_do_handshake(ssl.get());
      code = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), result);
      if (code != SSL_ERROR_NONE && code != SSL_ERROR_WANT_READ) failure = Failure(operation);
      toSend = TakeOutput();
    }
    if (!failure.empty()) {
      // The alert that tells the peer why, when OpenSSL made one; the reason stays ours.
      std::string ignored;
      WriteTlsSocket(socket, toSend.data(), toSend.size(), ignored, {});
      error = failure;
      return false;
    }
    if (!toSend.empty() && !WriteTlsSocket(socket, toSend.data(), toSend.size(), error, {}))
      return false;
    if (code == SSL_ERROR_NONE) return true;
    if (!FeedInput(error, {})) return false;
  }
}

bool TlsSocket::Impl::FinishHandshake(std::string& error) {
  std::lock_guard lock(sslMutex);
  const X509* peer = SSL_get0_peer_certificate(ssl.get());
  if (peer == nullptr) {
    error = "query peer TLS certificate failed: no certificate";
    return false;
  }
  if (!HashPublicKeyBits(peer, peerKeySha256)) {
    error = "hash peer TLS public key failed";
    return false;
  }
  if (SSL_version(ssl.get()) != TLS1_2_VERSION) {
    error = "TLS negotiation did not select TLS 1.2";
    return false;
  }
  established = true;
  return true;
}

TlsSocket::TlsSocket() : impl(std::make_unique<Impl>()) {}
TlsSocket::~TlsSocket() = default;

bool TlsSocket::Handshake(SocketHandle socket, bool isServer, std::string& error) {
  NoteTlsThread();
  Impl& s = *impl;
  s.socket = socket;
  s.isServer = isServer;
  const bool configured = UseTlsIdentity(
      [&s](const TlsIdentity& identity, std::string& failure) {
        s.localKeySha256 = identity.keySha256;
        return s.Configure(identity, failure);
      },
      error);
  return configured && s.RunHandshake(error) && s.FinishHandshake(error);
}

bool TlsSocket::Send(const std::uint8_t* data, std::size_t size, std::string& error,
                     const std::function<bool()>& keepWaiting,
                     const std::function<void()>& onActivity) {
  NoteTlsThread();
  Impl& s = *impl;
  const auto seal = [&s](const std::uint8_t* chunk, std::size_t chunkSize,
                         std::vector<std::uint8_t>& record, std::string& failure) {
    std::lock_guard lock(s.sslMutex);
    ERR_clear_error();
    // One write of at most one record's plaintext makes exactly one record.
    if (SSL_write(s.ssl.get(), chunk, static_cast<int>(chunkSize)) != static_cast<int>(chunkSize)) {
      failure = Failure("TLS record encryption");
      return false;
    }
    record = s.TakeOutput();
    return true;
  };
  std::lock_guard sendLock(s.sendMutex);
  return SendTlsRecords(s.socket, data, size, s.established ? kMaxRecordPlaintext : 0, seal,
                        s.sendFailed, error, keepWaiting, onActivity);
}

bool TlsSocket::Receive(std::uint8_t* out, std::size_t size, std::string& error,
                        const std::function<bool()>& keepWaiting,
                        const std::function<void()>& onActivity) {
  if (size == 0) return true;
  NoteTlsThread();
  Impl& s = *impl;
  std::lock_guard receiveLock(s.receiveMutex);
  if (!s.established) {
    error = kTlsNotEstablished;
    return false;
  }
  std::size_t delivered = 0;
  while (delivered < size) {
    int result, code;
    std::string failure;
    {
      std::lock_guard lock(s.sslMutex);
      ERR_clear_error();
      // OpenSSL hands out at most one record's plaintext per call.
      const std::size_t wanted = std::min<std::size_t>(size - delivered, INT_MAX);
      result = SSL_read(s.ssl.get(), out + delivered, static_cast<int>(wanted));
      code = result > 0 ? SSL_ERROR_NONE : SSL_get_error(s.ssl.get(), result);
      if (code != SSL_ERROR_NONE && code != SSL_ERROR_WANT_READ)
        failure = Failure("TLS record decryption");
    }
    if (result > 0) {
      delivered += static_cast<std::size_t>(result);
      if (onActivity) onActivity();
      continue;
    }
    if (code == SSL_ERROR_WANT_READ) {
      if (!s.FeedInput(error, keepWaiting)) return false;
      continue;
    }
    error = code == SSL_ERROR_ZERO_RETURN ? "TLS peer closed the session" : failure;
    return false;
  }
  return true;
}

const Sha256Digest& TlsSocket::LocalPublicKeySha256() const { return impl->localKeySha256; }
const Sha256Digest& TlsSocket::PeerPublicKeySha256() const { return impl->peerKeySha256; }
std::size_t TlsSocket::MaxRecordPlaintext() const {
  return impl->established ? kMaxRecordPlaintext : 0;
}

}  // namespace Quillbay::Network
