// Host build: TLS 1.2 through OpenSSL 3 with the same semantics as the Schannel build. OpenSSL
// works on buffers only and the socket side is tls_socket_io, as with Schannel, so time-outs,
// keepWaiting and the closed-versus-failed rule are the same code on both builds.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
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

// Where the session's BIO reads and writes. OpenSSL reads records straight from the session's
// input buffer and writes them straight into the buffer `output` names, through a BIO of our
// own: no copy into or out of a memory BIO.
struct BioEnds {
  // Set only while a reader (holding the receive lock) is inside an OpenSSL call; otherwise
  // reads find nothing, so that a sender's OpenSSL call never touches the reader's buffer.
  TlsInputBuffer* readable = nullptr;
  std::vector<std::uint8_t>* output = nullptr;
};

int BufferBioRead(BIO* bio, char* out, int size) {
  BIO_clear_retry_flags(bio);
  TlsInputBuffer* input = static_cast<BioEnds*>(BIO_get_data(bio))->readable;
  if (input == nullptr || input->Empty() || size <= 0) {
    BIO_set_retry_read(bio);
    return -1;
  }
  const std::size_t count = std::min(input->Size(), static_cast<std::size_t>(size));
  std::memcpy(out, input->Data(), count);
  input->Consume(count);
  return static_cast<int>(count);
}

int BufferBioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  std::vector<std::uint8_t>& output = *static_cast<BioEnds*>(BIO_get_data(bio))->output;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  output.insert(output.end(), bytes, bytes + size);
  return size;
}

long BufferBioControl(BIO*, int command, long, void*) {
  // Writes land in memory at once, so there is never anything to flush.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BufferBioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// Made once per process and kept to its end, as OpenSSL's own methods are.
const BIO_METHOD* BufferBioMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made =
        BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillbay tls buffers");
    if (made != nullptr && (BIO_meth_set_read(made, BufferBioRead) != 1 ||
                            BIO_meth_set_write(made, BufferBioWrite) != 1 ||
                            BIO_meth_set_ctrl(made, BufferBioControl) != 1 ||
                            BIO_meth_set_create(made, BufferBioCreate) != 1)) {
      BIO_meth_free(made);
      made = nullptr;
    }
    return made;
  }();
  return method;
}

}  // namespace

struct TlsSocket::Impl {
  SocketHandle socket = kInvalidSocketHandle;  // Not owned.
  bool isServer = false;
  bool established = false;
  Sha256Digest localKeySha256{};
  Sha256Digest peerKeySha256{};
  // An SSL object is not safe for concurrent use, so every OpenSSL call takes sslMutex; it is
  // never held during socket I/O, so a blocked read does not hold up senders. Lock order:
  // sendMutex or receiveMutex, then sslMutex.
  std::mutex receiveMutex;  // Serialises readers; guards encryptedInput.
  std::mutex sendMutex;     // Serialises whole sends; guards sending.
  std::mutex sslMutex;      // Guards ssl, bio and pendingOutput.
  TlsInputBuffer encryptedInput;
  TlsSendState sending;
  // What OpenSSL writes outside a send: handshake flights, and alerts made while reading.
  std::vector<std::uint8_t> pendingOutput;
  BioEnds bio{nullptr, &pendingOutput};
  // Declared last, so that it goes first: its BIO points at the members above.
  std::unique_ptr<SSL_CTX, SslCtxDeleter> context;
  std::unique_ptr<SSL, SslDeleter> ssl;

  bool Configure(const TlsIdentity& identity, std::string& error);
  bool RunHandshake(std::string& error, const std::function<bool()>& keepWaiting);
  bool FinishHandshake(std::string& error);
  // One OpenSSL call that may read, with the input buffer open to it; under sslMutex.
  template <typename Call>
  int Reading(Call call) {
    bio.readable = &encryptedInput;
    const int result = call();
    bio.readable = nullptr;
    return result;
  }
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
  const BIO_METHOD* method = BufferBioMethod();
  BIO* ends = method != nullptr ? BIO_new(method) : nullptr;
  if (!ssl || ends == nullptr) {
    BIO_free(ends);
    error = Failure(operation);
    return false;
  }
  BIO_set_data(ends, &bio);
  // One BIO for both directions: SSL_set_bio takes a single reference for it.
  SSL_set_bio(ssl.get(), ends, ends);
  if (isServer) {
    SSL_set_accept_state(ssl.get());
  } else {
    SSL_set_connect_state(ssl.get());
  }
  return true;
}

bool TlsSocket::Impl::RunHandshake(std::string& error, const std::function<bool()>& keepWaiting) {
  const std::string operation = isServer ? "TLS handshake(server)" : "TLS handshake(client)";
  for (;;) {
    int result, code;
    std::string failure;
    std::vector<std::uint8_t> toSend;
    {
      std::lock_guard lock(sslMutex);
      ERR_clear_error();
      result = Reading([&] { return SSL_do_handshake(ssl.get()); });
      code = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), result);
      if (code != SSL_ERROR_NONE && code != SSL_ERROR_WANT_READ) failure = Failure(operation);
      toSend.swap(pendingOutput);
    }
    if (!failure.empty()) {
      // The alert that tells the peer why, when OpenSSL made one; the reason stays ours.
      std::string ignored;
      WriteTlsSocket(socket, toSend.data(), toSend.size(), ignored, {});
      error = failure;
      return false;
    }
    if (!toSend.empty() &&
        !WriteTlsSocket(socket, toSend.data(), toSend.size(), error, keepWaiting)) {
      return false;
    }
    if (code == SSL_ERROR_NONE) return true;
    if (!encryptedInput.Read(socket, error, keepWaiting)) return false;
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

bool TlsSocket::Handshake(SocketHandle socket, bool isServer, std::string& error,
                          const std::function<bool()>& keepWaiting) {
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
  return configured && s.RunHandshake(error, keepWaiting) && s.FinishHandshake(error);
}

bool TlsSocket::Send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body,
                     std::string& error, const std::function<bool()>& keepWaiting,
                     const std::function<void()>& onActivity) {
  NoteTlsThread();
  Impl& s = *impl;
  const auto seal = [&s](const std::uint8_t* chunk, std::size_t chunkSize,
                         std::vector<std::uint8_t>& sealed, std::string& failure) {
    std::lock_guard lock(s.sslMutex);
    // An alert OpenSSL made while reading was made before this record, so it goes first.
    sealed.insert(sealed.end(), s.pendingOutput.begin(), s.pendingOutput.end());
    s.pendingOutput.clear();
    ERR_clear_error();
    s.bio.output = &sealed;
    // One write of at most one record's plaintext makes exactly one record.
    const int written = SSL_write(s.ssl.get(), chunk, static_cast<int>(chunkSize));
    s.bio.output = &s.pendingOutput;
    if (written != static_cast<int>(chunkSize)) {
      failure = Failure("TLS record encryption");
      return false;
    }
    return true;
  };
  std::lock_guard sendLock(s.sendMutex);
  return SendTlsRecords(s.socket, head, body, s.established ? kMaxRecordPlaintext : 0, seal,
                        s.sending, error, keepWaiting, onActivity);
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
      result = s.Reading(
          [&] { return SSL_read(s.ssl.get(), out + delivered, static_cast<int>(wanted)); });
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
      if (!s.encryptedInput.Read(s.socket, error, keepWaiting)) return false;
      continue;
    }
    error = code == SSL_ERROR_ZERO_RETURN ? "TLS peer closed the session" : failure;
    return false;
  }
  return true;
}

void TlsSocket::PipelineRecords(std::function<bool()> keepReading) {
  Impl& s = *impl;
  if (!s.established) return;
  {
    std::lock_guard lock(s.sendMutex);
    if (!s.sending.writer) s.sending.writer = std::make_unique<TlsBatchWriter>();
  }
  std::lock_guard lock(s.receiveMutex);
  s.encryptedInput.ReadAhead(s.socket, std::move(keepReading));
}

const Sha256Digest& TlsSocket::LocalPublicKeySha256() const { return impl->localKeySha256; }
const Sha256Digest& TlsSocket::PeerPublicKeySha256() const { return impl->peerKeySha256; }
std::size_t TlsSocket::MaxRecordPlaintext() const {
  return impl->established ? kMaxRecordPlaintext : 0;
}

std::uint64_t TlsSocket::AcceptedBytes() const { return impl->sending.acceptedBytes.load(); }

}  // namespace Quillbay::Network
