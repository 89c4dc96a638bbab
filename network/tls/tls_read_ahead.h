#pragma once
// Reads a TLS session's socket on a thread of its own, ahead of the reader that opens the
// records: while one piece is being decrypted, the next is already being received. Pieces come
// out whole and in the order read, each with room in front of it for the unfinished record of
// the piece before (TlsInputBuffer joins them without copying the piece). Bounded: at most
// kMaxPieces pieces of kPieceBytes exist (read and waiting, being read, being decrypted), and
// their buffers are reused. The thread ends at the connection's close or a read failure, whose
// result the reader then gets, or when the object goes, whose shutdown of the socket's receive
// side ends its wait. Where that shutdown ends a wait at once (the host build), an idle
// connection's thread waits for data without slices, so it costs no wake-ups; where the system
// does not promise it (Windows' select), the thread waits in slices of kTlsWaitSliceMs and ends
// within one of them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

class TlsReadAhead {
 public:
  // Room kept in front of each piece: more than one record's ciphertext.
  static constexpr std::size_t kHeadroomBytes = 32 * 1024;
  static constexpr std::size_t kPieceBytes = 256 * 1024;
  static constexpr std::size_t kMaxPieces = 3;

  struct Piece {
    std::vector<std::uint8_t> storage;  // The bytes read lie at [kHeadroomBytes, end).
    std::size_t end = 0;
  };

  // Starts reading `socket`, which must outlive this object; failing to start the thread
  // throws std::system_error. `keepReading` (may be empty) is asked, on the thread, after each
  // wait slice that found nothing to read: false ends the reading as a time-out would. Without
  // slices it is asked only when a wait of many days ends with nothing to read.
  TlsReadAhead(SocketHandle socket, std::function<bool()> keepReading);

  // Whether a shutdown of the socket's receive side ends the thread's wait for data at once,
  // so that it waits without slices (tls_read_ahead_posix.cpp, tls_read_ahead_win.cpp).
  static bool WaitsWithoutSlices();
  ~TlsReadAhead();
  TlsReadAhead(const TlsReadAhead&) = delete;
  TlsReadAhead& operator=(const TlsReadAhead&) = delete;

  // The next piece, waiting for it. Once everything read has been taken: false with the
  // reading's end, as ReadTlsSocket gives it (an empty `error` when the connection closed).
  bool Take(Piece& piece, std::string& error);
  // A piece's storage, done with, for reuse.
  void Give(std::vector<std::uint8_t>&& storage);

 private:
  void Run();

  const SocketHandle socket;
  const std::function<bool()> keepReading;
  std::mutex mutex;  // Guards everything below but the thread.
  std::condition_variable changed;
  std::deque<Piece> ready;
  std::vector<std::vector<std::uint8_t>> spare;
  bool ended = false;    // The thread read its last.
  std::string endError;  // Why; empty for a close.
  bool stopping = false;
  std::thread thread;
};

}  // namespace Quillbay::Network
