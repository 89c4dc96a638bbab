// Win32: TLS 1.2 through Schannel (SSPI in Secur32) under the device identity of the "MY"
// store. The package works on buffers; the socket side is tls_socket_io.
// The SSPI headers build on <windows.h>, which must follow <winsock2.h>.
// clang-format off
#define SECURITY_WIN32
#include <winsock2.h>
#include <windows.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "network/socket/socket_compat.h"
#include "network/tls/tls_identity_win.h"
#include "network/tls/tls_socket.h"
#include "network/tls/tls_socket_io.h"

namespace Quillbay::Network {
namespace {

// Runs a TLS 1.2 session over a caller's socket by passing buffers to Schannel and moving the
// bytes itself. Handshake gets credentials, exchanges tokens until the package is done, then
// checks the peer and stores the stream sizes; a non-zero maximum message size marks the session
// as established. Send seals each chunk into a record in place and leaves batching and writing to
// SendTlsRecords. Receive copies out plaintext that DecryptNextRecord decrypted inside the shared
// input buffer, which also takes over any record bytes left from the handshake. One lock covers
// senders and another covers readers.
constexpr ULONG kClientRequirements = ISC_REQ_REPLAY_DETECT | ISC_REQ_SEQUENCE_DETECT |
                                      ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                      ISC_REQ_EXTENDED_ERROR | ISC_REQ_STREAM |
                                      ISC_REQ_MANUAL_CRED_VALIDATION;
constexpr ULONG kServerRequirements =
    ASC_REQ_MUTUAL_AUTH | ASC_REQ_REPLAY_DETECT | ASC_REQ_SEQUENCE_DETECT |
    ASC_REQ_CONFIDENTIALITY | ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_EXTENDED_ERROR | ASC_REQ_STREAM;
// The ISC_ and ASC_ flags have separate numbering: the stream flag is 0x8000 for the client but
// 0x10000 for the server. Taking a flag from the wrong family would still compile, and this check
// catches it.
static_assert(kClientRequirements == 0x8C11C && kServerRequirements == 0x1811E);

// Trust is decided above this layer from the key hash, so Schannel must neither validate the
// peer's chain (manual validation) nor pick a certificate of its own (no default creds).
constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
static_assert(kCredentialFlags == 0x400018);
// Nor map a client's certificate to a Windows account: the peer is known by its key alone.
constexpr DWORD kServerCredentialFlags = kCredentialFlags | SCH_CRED_NO_SYSTEM_MAPPER;

// Not const because InitializeSecurityContextW takes a non-const pointer. With manual validation
// requested, Schannel does not match this name against the peer's certificate.
wchar_t kTargetName[] = L"Quillbay Clipboard Local Device";

// SEC_E_INCOMPLETE_MESSAGE has an error code's sign but only means that more bytes are needed, so
// a plain success or failure test on the status would end a healthy handshake.
bool IsContinuing(SECURITY_STATUS status) {
  return status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE ||
         status == SEC_E_INCOMPLETE_MESSAGE;
}

// The two finished statuses plus the continuing ones; HandshakeStep treats any other status as a
// failure.
bool IsHandshakeStatus(SECURITY_STATUS status) {
  return status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED || IsContinuing(status);
}

}  // namespace

struct TlsSocket::Impl {
  SocketHandle socket = INVALID_SOCKET;  // Not owned.
  bool isServer = false;
  bool credentialsAcquired = false;
  // Set once a handshake call has left a context behind. It decides whether the next call
  // continues that context or starts one, and whether the destructor has one to delete.
  bool contextValid = false;
  CredHandle credentials{};
  CtxtHandle context{};
  // All zero until FinishHandshake fills it as its last step, so cbMaximumMessage == 0 also serves
  // as the "not established" test in Send, Receive and PipelineRecords.
  SecPkgContext_StreamSizes streamSizes{};
  Sha256Digest localKeySha256{};
  Sha256Digest peerKeySha256{};
  // A reader and a sender can work at the same time under their separate locks: SSPI allows one
  // decryption to run beside one encryption on the same context, but not two of the same kind.
  std::mutex receiveMutex;  // Guards encryptedInput and the plaintext fields.
  std::mutex sendMutex;     // Serialises whole sends; guards sending.
  TlsInputBuffer encryptedInput;
  // The last record's plaintext, decrypted in place inside encryptedInput and read from there
  // until it is all handed out: nothing is read into that buffer meanwhile.
  const std::uint8_t* plaintext = nullptr;
  std::size_t plaintextSize = 0;
  // Bytes [plaintextOffset, plaintextSize) of the plaintext are still to be handed out; when the
  // two are equal, the next record has to be decrypted.
  std::size_t plaintextOffset = 0;
  TlsSendState sending;

  ~Impl() {
    // The context was built from the credentials, so it goes first. The flags keep handles that
    // were never filled from being released, as after a handshake that failed early.
    if (contextValid) DeleteSecurityContext(&context);
    if (credentialsAcquired) FreeCredentialsHandle(&credentials);
  }

  bool AcquireCredentials(PCCERT_CONTEXT certificate, std::string& error);
  bool ExchangeTokens(std::string& error, const std::function<bool()>& keepWaiting);
  bool HandshakeStep(std::vector<std::uint8_t>* input, SECURITY_STATUS& status, SecBuffer& extra,
                     std::string& error, const std::function<bool()>& keepWaiting);
  bool FinishHandshake(std::string& error);
  bool DecryptNextRecord(std::string& error, const std::function<bool()>& keepWaiting);
};

bool TlsSocket::Impl::AcquireCredentials(PCCERT_CONTEXT certificate, std::string& error) {
  // The array and the SCHANNEL_CRED need to live only for the acquire call below.
  PCCERT_CONTEXT certificates[] = {certificate};
  SCHANNEL_CRED schannel{};
  schannel.dwVersion = SCHANNEL_CRED_VERSION;
  schannel.cCreds = 1;
  schannel.paCred = certificates;
  schannel.grbitEnabledProtocols = isServer ? SP_PROT_TLS1_2_SERVER : SP_PROT_TLS1_2_CLIENT;
  schannel.dwFlags = isServer ? kServerCredentialFlags : kCredentialFlags;
  TimeStamp expiry;
  const SECURITY_STATUS status =
      AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                isServer ? SECPKG_CRED_INBOUND : SECPKG_CRED_OUTBOUND, nullptr,
                                &schannel, nullptr, nullptr, &credentials, &expiry);
  if (status != SEC_E_OK) {
    error = TlsStatusFailure(
        isServer ? "AcquireCredentialsHandle(server)" : "AcquireCredentialsHandle(client)",
        static_cast<std::uint32_t>(status));
    return false;
  }
  credentialsAcquired = true;
  return true;
}

// One call of the package with `input` (none for the client's first call). Sends a non-empty
// output token. `extra` receives the second input buffer as the package left it.
bool TlsSocket::Impl::HandshakeStep(std::vector<std::uint8_t>* input, SECURITY_STATUS& status,
                                    SecBuffer& extra, std::string& error,
                                    const std::function<bool()>& keepWaiting) {
  // The second buffer starts empty because the package reports unused input through it, by turning
  // it into a SECBUFFER_EXTRA that holds the count of bytes left over.
  SecBuffer inBuffers[2] = {{input ? static_cast<unsigned long>(input->size()) : 0, SECBUFFER_TOKEN,
                             input ? input->data() : nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBuffers};
  SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
  unsigned long attributes = 0;
  if (isServer) {
    // A null context handle starts a new context. While the first client message is still
    // incomplete, contextValid stays false, so the next call starts again with the longer input.
    status = AcceptSecurityContext(&credentials, contextValid ? &context : nullptr, &inDesc,
                                   kServerRequirements, SECURITY_NATIVE_DREP, &context, &outDesc,
                                   &attributes, nullptr);
  } else {
    status = InitializeSecurityContextW(&credentials, contextValid ? &context : nullptr,
                                        kTargetName, kClientRequirements, 0, SECURITY_NATIVE_DREP,
                                        input ? &inDesc : nullptr, 0, &context, &outDesc,
                                        &attributes, nullptr);
  }
  // A failed first call leaves no context behind to delete.
  if (IsHandshakeStatus(status) && status != SEC_E_INCOMPLETE_MESSAGE) contextValid = true;
  if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
    CompleteAuthToken(&context, &outDesc);
  }
  // Copied out before returning, since inBuffers is local. The caller uses its type and byte count
  // to find the leftover at the end of its own input.
  extra = inBuffers[1];
  bool sent = true;
  if (!IsHandshakeStatus(status)) {
    error = TlsStatusFailure(isServer ? "AcceptSecurityContext" : "InitializeSecurityContext",
                             static_cast<std::uint32_t>(status));
    sent = false;
  } else if (outBuffer.pvBuffer != nullptr && outBuffer.cbBuffer > 0) {
    sent = WriteTlsSocket(socket, static_cast<const std::uint8_t*>(outBuffer.pvBuffer),
                          outBuffer.cbBuffer, error, keepWaiting);
  }
  // ALLOCATE_MEMORY is among the requirements, so the package allocated the token and it has to be
  // given back on every path, including after a failed step or a failed write.
  if (outBuffer.pvBuffer != nullptr) FreeContextBuffer(outBuffer.pvBuffer);
  return sent;
}

// Drives HandshakeStep until the package reports completion. The client speaks first, without
// input; the server starts with an empty `input` and so reads from the socket first.
bool TlsSocket::Impl::ExchangeTokens(std::string& error, const std::function<bool()>& keepWaiting) {
  std::vector<std::uint8_t> input;
  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  SecBuffer extra{};
  if (!isServer && !HandshakeStep(nullptr, status, extra, error, keepWaiting)) return false;
  for (;;) {
    if (status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED) return true;
    // An incomplete message needs more bytes even though `input` is not empty; ReadTlsSocket
    // appends, so the part already received stays in front. Leftover bytes of a complete message
    // are tried before the socket is read.
    if (input.empty() || status == SEC_E_INCOMPLETE_MESSAGE) {
      if (!ReadTlsSocket(socket, input, error, keepWaiting)) return false;
    }
    if (!HandshakeStep(&input, status, extra, error, keepWaiting)) return false;
    // Nothing was consumed, so `input` must stay whole; going on would find no extra bytes and
    // clear the partial message.
    if (status == SEC_E_INCOMPLETE_MESSAGE) continue;
    // The leftover is the tail of `input`: with 3000 bytes given and 500 reported extra, the first
    // 2500 were used and the last 500 are kept. The size check keeps the pointer arithmetic below
    // inside the vector.
    const bool leftover =
        extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= input.size();
    if (!leftover) {
      input.clear();
    } else if (status == SEC_E_OK || status == SEC_I_COMPLETE_NEEDED) {
      // The first record bytes of the session.
      encryptedInput.Append(input.data() + input.size() - extra.cbBuffer, extra.cbBuffer);
    } else {
      // The peer's next handshake message came with this one: it feeds the next step
      // instead of waiting for the socket, which would have nothing more to give.
      input.erase(input.begin(), input.end() - extra.cbBuffer);
    }
  }
}

// The order matters: the stream sizes, which open the session for use, are queried only after the
// peer's key is hashed and the protocol is confirmed. A failure before that leaves Send and
// Receive refusing.
bool TlsSocket::Impl::FinishHandshake(std::string& error) {
  PCCERT_CONTEXT peer = nullptr;
  SECURITY_STATUS status =
      QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &peer);
  if (status != SEC_E_OK || peer == nullptr) {
    error = TlsStatusFailure("query peer TLS certificate", static_cast<std::uint32_t>(status));
    return false;
  }
  const bool hashed = HashPublicKeyBits(peer, peerKeySha256);
  // The query hands over a certificate reference that must be released, so this comes before the
  // result of hashing is looked at.
  CertFreeCertificateContext(peer);
  if (!hashed) {
    error = "hash peer TLS public key failed";
    return false;
  }
  SecPkgContext_ConnectionInfo info{};
  status = QueryContextAttributesW(&context, SECPKG_ATTR_CONNECTION_INFO, &info);
  const DWORD expected = isServer ? SP_PROT_TLS1_2_SERVER : SP_PROT_TLS1_2_CLIENT;
  if (status != SEC_E_OK || info.dwProtocol != expected) {
    error = "TLS negotiation did not select TLS 1.2";
    return false;
  }
  status = QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &streamSizes);
  if (status != SEC_E_OK) {
    // Puts the sizes back to zero, so that nothing the failed query may have written can pass for
    // an established session.
    streamSizes = {};
    error = TlsStatusFailure("query TLS stream sizes", static_cast<std::uint32_t>(status));
    return false;
  }
  return true;
}

// Decrypts records until one yields plaintext, reading from the socket as needed.
bool TlsSocket::Impl::DecryptNextRecord(std::string& error,
                                        const std::function<bool()>& keepWaiting) {
  if (encryptedInput.Empty() && !encryptedInput.Read(socket, error, keepWaiting)) return false;
  for (;;) {
    // Rebuilt on every pass, because a Read may move the unused bytes and changes their count.
    // DecryptMessage needs four buffers: it rewrites them to describe the header, plaintext,
    // trailer and any bytes after the record.
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(encryptedInput.Size()), SECBUFFER_DATA, encryptedInput.Data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&context, &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      // The partial record was left as it was; Read adds bytes after it and the whole run is tried
      // again.
      if (!encryptedInput.Read(socket, error, keepWaiting)) return false;
      continue;
    }
    if (status == SEC_I_CONTEXT_EXPIRED) {
      error = "TLS peer closed the session";
      return false;
    }
    // A peer's request to renegotiate (SEC_I_RENEGOTIATE) also ends here, as a failure.
    if (status != SEC_E_OK) {
      error = TlsStatusFailure("DecryptMessage", static_cast<std::uint32_t>(status));
      return false;
    }
    plaintext = nullptr;
    plaintextSize = 0;
    plaintextOffset = 0;
    std::size_t leftover = 0;
    for (const SecBuffer& buffer : buffers) {
      if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
        // A stream record decrypts to one run of plaintext.
        if (plaintext != nullptr) {
          error = "DecryptMessage returned the plaintext in pieces";
          return false;
        }
        plaintext = static_cast<const std::uint8_t*>(buffer.pvBuffer);
        plaintextSize = buffer.cbBuffer;
      } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0 &&
                 buffer.cbBuffer <= encryptedInput.Size()) {
        leftover = buffer.cbBuffer;
      }
    }
    // Everything but the bytes after this record is used: with 1000 bytes buffered and 300 left
    // over, 700 are consumed. The plaintext pointer stays good because consumed bytes stay in
    // place until the next Read or Append.
    encryptedInput.Consume(encryptedInput.Size() - leftover);
    if (plaintextSize > 0) return true;
    // A record without plaintext (Wine reports the peer's close notification this way).
    if (encryptedInput.Empty() && !encryptedInput.Read(socket, error, keepWaiting)) return false;
  }
}

TlsSocket::TlsSocket() : impl(std::make_unique<Impl>()) {}
TlsSocket::~TlsSocket() = default;

bool TlsSocket::Handshake(SocketHandle socket, bool isServer, std::string& error,
                          const std::function<bool()>& keepWaiting) {
  Impl& s = *impl;
  s.socket = socket;
  s.isServer = isServer;
  // The credentials refer to the identity's certificate, which lives until the process ends.
  const bool acquired = UseTlsIdentity(
      [&s](const TlsIdentity& identity, std::string& failure) {
        // Stored before the credentials are acquired, so the local key hash is known even if the
        // handshake later fails.
        s.localKeySha256 = identity.keySha256;
        return s.AcquireCredentials(identity.certificate, failure);
      },
      error);
  // Each step needs the one before it, and the first failure stops the chain, so `error` holds
  // that step's text.
  return acquired && s.ExchangeTokens(error, keepWaiting) && s.FinishHandshake(error);
}

bool TlsSocket::Send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body,
                     std::string& error, const std::function<bool()>& keepWaiting,
                     const std::function<void()>& onActivity) {
  Impl& s = *impl;
  const std::size_t header = s.streamSizes.cbHeader;
  const std::size_t trailer = s.streamSizes.cbTrailer;
  const auto seal = [&](const std::uint8_t* chunk, std::size_t chunkSize,
                        std::vector<std::uint8_t>& sealed, std::string& failure) {
    // The record is built where it will be sent from, and encrypted in place.
    const std::size_t start = sealed.size();
    sealed.resize(start + header);
    sealed.insert(sealed.end(), chunk, chunk + chunkSize);
    sealed.resize(sealed.size() + trailer);
    // Taken only after both resizes and the insert, since any of them may reallocate `sealed`.
    std::uint8_t* record = sealed.data() + start;
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(header), SECBUFFER_STREAM_HEADER, record},
        {static_cast<unsigned long>(chunkSize), SECBUFFER_DATA, record + header},
        {static_cast<unsigned long>(trailer), SECBUFFER_STREAM_TRAILER,
         record + header + chunkSize},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = EncryptMessage(&s.context, 0, &desc, 0);
    if (status != SEC_E_OK) {
      // Drops only this unfinished record; records sealed earlier in the same buffer stay.
      sealed.resize(start);
      failure = TlsStatusFailure("EncryptMessage", static_cast<std::uint32_t>(status));
      return false;
    }
    // The package may use less trailer than the maximum reserved. With a 5-byte header, 100 bytes
    // of data and 36 reserved, a trailer of 20 cuts the record from 141 to 125 bytes; the unused
    // bytes would otherwise be sent and break the stream.
    sealed.resize(start + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    return true;
  };
  std::lock_guard lock(s.sendMutex);
  return SendTlsRecords(s.socket, head, body, s.streamSizes.cbMaximumMessage, seal, s.sending,
                        error, keepWaiting, onActivity);
}

// Fills all `size` bytes or fails; after a failure `out` may already hold some of them, and their
// count is not reported.
bool TlsSocket::Receive(std::uint8_t* out, std::size_t size, std::string& error,
                        const std::function<bool()>& keepWaiting,
                        const std::function<void()>& onActivity) {
  if (size == 0) return true;
  Impl& s = *impl;
  std::lock_guard lock(s.receiveMutex);
  if (s.streamSizes.cbMaximumMessage == 0) {
    error = kTlsNotEstablished;
    return false;
  }
  std::size_t delivered = 0;
  while (delivered < size) {
    // A record may hold more than was asked for: reading 4 bytes of a 100-byte record leaves 96
    // for the next call, which takes them without touching the socket.
    if (s.plaintextOffset < s.plaintextSize) {
      const std::size_t count = std::min(s.plaintextSize - s.plaintextOffset, size - delivered);
      std::memcpy(out + delivered, s.plaintext + s.plaintextOffset, count);
      delivered += count;
      s.plaintextOffset += count;
      // Called once per copied run with receiveMutex held, so the callback must not call Receive
      // on this socket.
      if (onActivity) onActivity();
      continue;
    }
    if (!s.DecryptNextRecord(error, keepWaiting)) return false;
  }
  return true;
}

// The two locks are taken one after the other, never together, so this cannot deadlock with a
// sender or a reader. It waits for a Send or Receive in progress to finish.
void TlsSocket::PipelineRecords(std::function<bool()> keepReading) {
  Impl& s = *impl;
  // The stream sizes are known once the handshake has succeeded.
  if (s.streamSizes.cbMaximumMessage == 0) return;
  {
    std::lock_guard lock(s.sendMutex);
    if (!s.sending.writer) s.sending.writer = std::make_unique<TlsBatchWriter>();
  }
  std::lock_guard lock(s.receiveMutex);
  s.encryptedInput.ReadAhead(s.socket, std::move(keepReading));
}

// Both references point into this object and must not outlive it. The peer's hash is meaningful
// only after Handshake has returned true.
const Sha256Digest& TlsSocket::LocalPublicKeySha256() const { return impl->localKeySha256; }
const Sha256Digest& TlsSocket::PeerPublicKeySha256() const { return impl->peerKeySha256; }
std::size_t TlsSocket::MaxRecordPlaintext() const { return impl->streamSizes.cbMaximumMessage; }

// Takes no lock: a keepWaiting that runs inside Send, with sendMutex held, would deadlock here if
// it did.
std::uint64_t TlsSocket::AcceptedBytes() const { return impl->sending.acceptedBytes.load(); }

}  // namespace Quillbay::Network
