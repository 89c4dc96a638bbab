#pragma once
// Writes a TLS sender's sealed records to the socket on a thread of its own, batch after batch
// in the order handed over, while the sender seals the next batch: a large send then costs the
// sender the longer of sealing and the socket's send, not their sum. One send at a time (the
// TLS session's send lock): Begin, Write for each batch, Finish. Bounded: besides the batch the
// sender fills, at most one batch waits and one is being written, and their buffers are
// reused, so a send of any size holds three batches' memory at most.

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

class TlsBatchWriter {
 public:
  // The sealed bytes of one batch, about: a few records more than one socket write takes, so
  // that a hand-over costs little beside the batch's sealing and writing.
  static constexpr std::size_t kBatchBytes = 256 * 1024;

  // Starts the thread; failing to start it throws std::system_error.
  TlsBatchWriter();
  // Joins the thread after the batch in progress, if any; no send may be running.
  ~TlsBatchWriter();
  TlsBatchWriter(const TlsBatchWriter&) = delete;
  TlsBatchWriter& operator=(const TlsBatchWriter&) = delete;

  // Begins a send on `socket`. `keepWaiting` and `onActivity` (may be empty) are called on the
  // writer's thread, as WriteTlsSocket would call the first and once per record written the
  // second; both must outlive Finish.
  void Begin(SocketHandle socket, const std::function<bool()>& keepWaiting,
             const std::function<void()>& onActivity);
  // Hands over `batch`, which holds `records` whole sealed records, to be written after those
  // before it; waits while one batch already waits. `batch` comes back empty, holding a spare
  // buffer to fill next. False when a write of this send has failed: nothing more is written.
  bool Write(std::vector<std::uint8_t>& batch, std::size_t records);
  // Waits until every batch handed over has been written or dropped; ends the send. False with
  // the first failure's text.
  bool Finish(std::string& error);

 private:
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::size_t records = 0;
  };

  void Run();

  std::mutex mutex;  // Guards everything below but the thread.
  std::condition_variable changed;
  SocketHandle socket = kInvalidSocketHandle;
  const std::function<bool()>* keepWaiting = nullptr;  // Non-owning; set for one send.
  const std::function<void()>* onActivity = nullptr;   // Non-owning; set for one send.
  std::deque<Batch> waiting;                           // At most one.
  bool writing = false;
  bool failed = false;  // Set by a failed write; cleared by Begin.
  std::string failure;
  std::vector<std::vector<std::uint8_t>> spare;
  bool stopping = false;
  std::thread thread;
};

}  // namespace Quillbay::Network
