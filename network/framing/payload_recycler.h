#pragma once
// Brings a connection's payload buffer back to it once the packet that took it goes. A frame's
// payload is read into the buffer, which the packet takes over by move; when the packet is
// destroyed (on whatever thread) the buffer returns here for the next frame. Fresh memory for
// every large frame would cost its page faults each time, which weigh more than the frame's
// decryption. At most one buffer, of a bounded size, is kept while the connection waits.
// Thread-safe.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Quillbay::Network {

class PayloadRecycler {
 public:
  explicit PayloadRecycler(std::size_t maxKeptBytes) : maxKeptBytes(maxKeptBytes) {}
  PayloadRecycler(const PayloadRecycler&) = delete;
  PayloadRecycler& operator=(const PayloadRecycler&) = delete;

  // The kept buffer with its room and its old bytes, which the next frame reads over without
  // a zero-fill; an empty vector without room when none is kept.
  std::vector<std::uint8_t> Take();
  // Keeps `buffer` when none is kept and its room is at most maxKeptBytes; frees it otherwise.
  void Give(std::vector<std::uint8_t>&& buffer);

 private:
  const std::size_t maxKeptBytes;
  std::mutex mutex;  // Guards kept.
  std::vector<std::uint8_t> kept;
};

}  // namespace Quillbay::Network
