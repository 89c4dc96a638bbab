#pragma once
// TLS 1.2 with certificates on both sides over an already connected TCP socket: Schannel on
// Windows, OpenSSL 3 on the host build. The handshake runs once on a new object; afterwards
// one thread may Receive while others Send (whole sends are serialised, so records of two
// senders never interleave). No chain, name or date of the peer's certificate is checked:
// the layers above decide trust from PeerPublicKeySha256 alone.
//
// Every failure is a false result with an English message in `error`. On the receive path,
// false with an empty message means the connection was closed under the TLS layer (TCP close
// or reset, or the socket shut down locally); false with a message is a failure, the peer's
// TLS close notification ("TLS peer closed the session") included.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "network/base/sha256.h"
#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

class TlsSocket {
 public:
  TlsSocket();
  // Releases the TLS state. Never closes the socket and sends no TLS close message.
  ~TlsSocket();
  TlsSocket(const TlsSocket&) = delete;
  TlsSocket& operator=(const TlsSocket&) = delete;

  // Runs the whole handshake on a connected socket under the device identity. Called once,
  // before any Send or Receive. The socket is not owned and must outlive this object's use of
  // it. Every call here waits for a non-blocking socket in slices, and asks `keepWaiting` (may
  // be empty) between them whether to wait on (tls_socket_io.h).
  bool Handshake(SocketHandle socket, bool isServer, std::string& error,
                 const std::function<bool()>& keepWaiting = {});

  // Encrypts and sends all `size` bytes, record by record; true when all were handed to the
  // socket. `keepWaiting` (may be empty) is asked whenever a wait for the socket found it not
  // ready: true waits on.
  // `onActivity` (may be empty) is called after each record has been sent. After a failed
  // send every later send fails at once: part of a record may already be on the wire.
  bool Send(const std::uint8_t* data, std::size_t size, std::string& error,
            const std::function<bool()>& keepWaiting, const std::function<void()>& onActivity);
  // As Send, for bytes that lie in two places (a frame header and its payload): the records
  // are the ones `head` and `body` joined would make; only the record that spans both is
  // copied to join them.
  bool Send(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body,
            std::string& error, const std::function<bool()>& keepWaiting,
            const std::function<void()>& onActivity);

  // Fills `out` with exactly `size` plaintext bytes. `onActivity` is called after each piece
  // of plaintext copied out.
  bool Receive(std::uint8_t* out, std::size_t size, std::string& error,
               const std::function<bool()>& keepWaiting, const std::function<void()>& onActivity);

  // The device identity key, copied in at the start of Handshake (zeros before).
  const Sha256Digest& LocalPublicKeySha256() const;
  // The peer's identity key, set by a successful Handshake (zeros before).
  const Sha256Digest& PeerPublicKeySha256() const;
  // From now on records are sealed and opened beside the socket's I/O: a send of several
  // batches is written by a thread of its own while the next batch is sealed, and a thread of
  // its own reads the socket ahead of Receive, which opens one piece while the next arrives.
  // The bytes on the wire and the results of every call stay the same; each side holds a few
  // batches or pieces at most (tls_batch_writer.h, tls_read_ahead.h). For connections that
  // carry bulk frames; call once the handshake has succeeded, before the first Send or Receive
  // that should gain from it. The read-ahead waits for data in slices, as Receive would, and
  // asks `keepReading` (may be empty; called on its thread) between them: false ends it as a
  // time-out would, which the next Receive then reports. Afterwards, destroying this object
  // shuts the socket's receive side down, to end the read-ahead: the owner must be done with
  // the connection by then.
  void PipelineRecords(std::function<bool()> keepReading = {});

  // The most plaintext bytes one record carries in this session (0 before the handshake).
  std::size_t MaxRecordPlaintext() const;
  // The encrypted bytes the socket's `send` has accepted so far in this session's Sends; any
  // thread, also during a Send.
  std::uint64_t AcceptedBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace Quillbay::Network
