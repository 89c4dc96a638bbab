#include "network/tls/tls_read_ahead.h"

#include <utility>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tls/tls_socket_io.h"

namespace Quillbay::Network {
namespace {

// Pieces read and not taken yet: with the one being read and the one the reader decrypts, the
// read-ahead holds kMaxPieces buffers.
constexpr std::size_t kMaxReady = TlsReadAhead::kMaxPieces - 1;
// One wait for data when waiting without slices: days, as long as poll takes.
constexpr std::int64_t kUnslicedWaitMs = 0x7FFFFFFF;

}  // namespace

TlsReadAhead::TlsReadAhead(SocketHandle socket, std::function<bool()> keepReading)
    : socket(socket), keepReading(std::move(keepReading)) {
  thread = std::thread([this] { Run(); });
}

TlsReadAhead::~TlsReadAhead() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  // Wakes a read that waits for data at once where the system does so; otherwise the read
  // ends within one wait slice. Nothing goes on the wire, and the session is over.
  shutdown(socket, SD_RECEIVE);
  thread.join();
}

bool TlsReadAhead::Take(Piece& piece, std::string& error) {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return !ready.empty() || ended; });
  if (ready.empty()) {
    error = endError;
    return false;
  }
  piece = std::move(ready.front());
  ready.pop_front();
  lock.unlock();
  changed.notify_all();
  return true;
}

void TlsReadAhead::Give(std::vector<std::uint8_t>&& storage) {
  std::lock_guard lock(mutex);
  if (spare.size() < kMaxPieces) spare.push_back(std::move(storage));
}

void TlsReadAhead::Run() {
  const std::function<bool()> keepWaiting = [this] {
    {
      std::lock_guard lock(mutex);
      if (stopping) return false;
    }
    return !keepReading || keepReading();
  };
  for (;;) {
    std::vector<std::uint8_t> storage;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stopping || ready.size() < kMaxReady; });
      if (stopping) return;
      if (!spare.empty()) {
        storage = std::move(spare.back());
        spare.pop_back();
      }
    }
    // A reused buffer has this size already: no fill.
    storage.resize(kHeadroomBytes + kPieceBytes);
    // Data, the peer's close, a failure or the destructor's shutdown end this wait; the read
    // below then takes what ended it without waiting.
    if (WaitsWithoutSlices()) WaitForSocket(socket, false, kUnslicedWaitMs);
    std::size_t received = 0;
    std::string error;
    const bool read = ReceiveTlsSocket(socket, storage.data() + kHeadroomBytes, kPieceBytes,
                                       received, error, keepWaiting);
    {
      std::lock_guard lock(mutex);
      if (read) {
        ready.push_back({std::move(storage), kHeadroomBytes + received});
      } else {
        ended = true;
        endError = error;
      }
    }
    changed.notify_all();
    if (!read) return;
  }
}

}  // namespace Quillbay::Network
