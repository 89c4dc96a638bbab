#pragma once
// The socket side of the TLS layer, shared by the Schannel and OpenSSL builds, and the forms
// of its failure messages.
//
// The owners keep their sockets non-blocking. A call that would block waits for the socket
// (WSAPoll or select) in slices of at most kTlsWaitSliceMs and asks `keepWaiting` after every
// slice in which the socket did not become ready: true waits on, false (or an empty function)
// fails the call with the time-out code 10060. Nothing relies on SO_RCVTIMEO or SO_SNDTIMEO:
// Windows leaves a socket whose blocking call timed out "in an indeterminate state" (a timed-out
// send may have queued part of its bytes, a timed-out receive may have lost some), and either
// breaks the record stream. Partial sends are counted and the rest sent. A blocking socket
// still works: its calls then wait as its own time-outs say.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "network/socket/socket_handle.h"
#include "network/tls/tls_batch_writer.h"
#include "network/tls/tls_read_ahead.h"

namespace Quillbay::Network {

// The longest one wait for a socket lasts before `keepWaiting` is asked; so a cancel flag that
// a keepWaiting reads is seen within about this time.
inline constexpr std::int64_t kTlsWaitSliceMs = 200;

// At most this many bytes are read from the socket per recv during the handshake, and written
// per send.
inline constexpr std::size_t kTlsSocketReadBytes = 16'384;
inline constexpr std::size_t kTlsSocketWriteBytes = 65'536;
// Records are read in pieces this large: a recv per record would cost more than the record's
// decryption. A session keeps this much room (and one unfinished record) while it lives.
inline constexpr std::size_t kTlsRecordReadBytes = 256 * 1024;
// A TLS 1.2 record's ciphertext is at most 2048 bytes longer than its plaintext, plus the
// 5-byte record header.
inline constexpr std::size_t kTlsRecordOverheadBytes = 2048 + 5;

// One recv of at most kTlsSocketReadBytes, appended to `target`. False with an empty `error`
// when the connection is closed (orderly close, reset, abort, or shut down locally); false
// with text on any other failure. Waits for data as the comment at the top says.
bool ReadTlsSocket(SocketHandle socket, std::vector<std::uint8_t>& target, std::string& error,
                   const std::function<bool()>& keepWaiting);

// One recv of at most `room` bytes into `into`, its count in `received`; the results and the
// waiting are those of ReadTlsSocket.
bool ReceiveTlsSocket(SocketHandle socket, std::uint8_t* into, std::size_t room,
                      std::size_t& received, std::string& error,
                      const std::function<bool()>& keepWaiting);

// Sends all `size` bytes in pieces of at most kTlsSocketWriteBytes; false with text. Every
// byte that `send` accepts is added to `accepted` (may be null) as it goes.
bool WriteTlsSocket(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                    std::string& error, const std::function<bool()>& keepWaiting,
                    std::atomic<std::uint64_t>* accepted = nullptr);

// Encrypted bytes read from the socket and not used yet, in one buffer kept for the life of a
// session, so that records are read in large pieces without an allocation or a zero-fill per
// read. Used by one reader at a time.
class TlsInputBuffer {
 public:
  // One recv of at most kTlsRecordReadBytes, after the bytes not used yet; the results are
  // those of ReadTlsSocket. May move the unused bytes, so pointers into them go stale. Once
  // reading ahead, the next piece the read-ahead read instead (whose results are the same);
  // the arguments are then not used.
  bool Read(SocketHandle socket, std::string& error, const std::function<bool()>& keepWaiting);
  // From now on `socket` is read on a thread of its own, ahead of Read, as long as
  // `keepReading` says (tls_read_ahead.h). Idempotent.
  void ReadAhead(SocketHandle socket, std::function<bool()> keepReading);
  // Adds bytes after the unused ones; pointers into them go stale as with Read.
  void Append(const std::uint8_t* data, std::size_t size);

  std::uint8_t* Data() { return storage.data() + begin; }
  std::size_t Size() const { return end - begin; }
  bool Empty() const { return begin == end; }
  // Marks the first `count` unused bytes used; they stay in place until the next Read or
  // Append, so what was decrypted in place there can still be read.
  void Consume(std::size_t count);

 private:
  // Room for `count` more bytes after the unused ones, which move to the front when that
  // makes the room.
  void MakeRoom(std::size_t count);

  bool TakeAhead(std::string& error);

  std::vector<std::uint8_t> storage;  // Its size is the room; [begin, end) are unused bytes.
  std::size_t begin = 0;
  std::size_t end = 0;
  std::unique_ptr<TlsReadAhead> readAhead;  // Set by ReadAhead.
};

inline constexpr char kTlsNotEstablished[] = "TLS session not established";
inline constexpr char kTlsSendUnusable[] = "TLS session unusable after a failed send";

// Turns one chunk of plaintext into the bytes of one record, appended to `sealed`; false with
// a reason.
using SealTlsRecord = std::function<bool(const std::uint8_t* chunk, std::size_t size,
                                         std::vector<std::uint8_t>& sealed, std::string& error)>;

// A session's send side, used under its send lock and kept for the session's life, so that a
// send allocates nothing once the buffers have grown.
struct TlsSendState {
  std::vector<std::uint8_t> sealed;     // Records sealed and not written yet.
  std::vector<std::uint8_t> staging;    // The plaintext of a record that spans both parts.
  std::vector<std::size_t> recordEnds;  // Where each record in `sealed` ends, for the writer.
  // Set by a failed send: part of a record may be on the wire, so every later send fails.
  bool failed = false;
  // Every byte the socket's `send` has accepted in this session. Read without the send lock
  // (by a sender's keepWaiting): where the system tells nothing of what the peer took, that it
  // takes more bytes is the sign that the peer is taking data.
  std::atomic<std::uint64_t> acceptedBytes{0};
  // Set for sessions that seal beside the socket's send: a send longer than one batch hands
  // its batches to this writer's thread while it seals the next.
  std::unique_ptr<TlsBatchWriter> writer;
};

// The send path of both builds, run under the session's send lock: `head` then `body`, as one
// run of bytes, as records of at most `maxRecordPlaintext` bytes (0 before the handshake),
// each sealed, then written to the socket a few records per call (never more than
// kTlsSocketWriteBytes), then noted through `onActivity` (may be empty), once per record.
// With a writer in `state`, a send of more than one of its batches is written by the writer's
// thread, batch by batch in order, while the next is sealed; it still returns only once all
// is written, with the same results.
bool SendTlsRecords(SocketHandle socket, std::span<const std::uint8_t> head,
                    std::span<const std::uint8_t> body, std::size_t maxRecordPlaintext,
                    const SealTlsRecord& seal, TlsSendState& state, std::string& error,
                    const std::function<bool()>& keepWaiting,
                    const std::function<void()>& onActivity);

// "<operation> failed status=0x<upper-case hex>".
std::string TlsStatusFailure(const std::string& operation, std::uint32_t status);
// "<operation> failed winError=<decimal>".
std::string TlsWinErrorFailure(const std::string& operation, long long code);

}  // namespace Quillbay::Network
