#pragma once
// Writes a TLS sender's sealed records to the socket on a thread of its own, batch after batch
// in the order handed over, while the sender seals the next batch: a large send then costs the
// sender the longer of sealing and the socket's send, not their sum. One send at a time (the
// TLS session's send lock): Begin, Write for each batch, Finish. Bounded: besides the batch the
// sender fills, at most one batch waits and one is being written, and their buffers are
// reused, so a send of any size holds three batches' memory at most.

#include <atomic>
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
  // The sealed bytes of one batch, about: a few socket writes' worth, so that a hand-over costs
  // little beside the batch's sealing and writing (with one write's worth, 64 KiB, the
  // hand-overs cost more than the overlap gains).
  static constexpr std::size_t kBatchBytes = 256 * 1024;

  // Starts the thread; failing to start it throws std::system_error.
  TlsBatchWriter();
  // Joins the thread after the batch in progress, if any; no send may be running.
  ~TlsBatchWriter();
  TlsBatchWriter(const TlsBatchWriter&) = delete;
  TlsBatchWriter& operator=(const TlsBatchWriter&) = delete;

  // Begins a send on `socket`. `keepWaiting` and `onActivity` (may be empty) are called on the
  // writer's thread, as WriteTlsSocket would call the first and once per record written the
  // second, and the bytes `send` accepts are added to `accepted` (may be null); all three
  // must outlive Finish.
  void Begin(SocketHandle socket, const std::function<bool()>& keepWaiting,
             const std::function<void()>& onActivity,
             std::atomic<std::uint64_t>* accepted = nullptr);
  // Hands over `batch`, whole sealed records that end at the offsets `recordEnds` (ascending),
  // to be written after those before it; waits while one batch already waits. The batch is
  // written one socket write (kTlsSocketWriteBytes) at a time, and each record is noted once
  // the write that ends it is done, so a slow link sees the session's activity as often as
  // without the writer. Both come back empty, holding spare buffers to fill next. False when a
  // write of this send has failed: nothing more is written.
  bool Write(std::vector<std::uint8_t>& batch, std::vector<std::size_t>& recordEnds);
  // Waits until every batch handed over has been written or dropped; ends the send. False with
  // the first failure's text.
  bool Finish(std::string& error);

 private:
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> recordEnds;
  };

  void Run();

  std::mutex mutex;  // Guards everything below but the thread.
  std::condition_variable changed;
  SocketHandle socket = kInvalidSocketHandle;
  const std::function<bool()>* keepWaiting = nullptr;  // Non-owning; set for one send.
  const std::function<void()>* onActivity = nullptr;   // Non-owning; set for one send.
  std::atomic<std::uint64_t>* accepted = nullptr;      // Non-owning; set for one send.
  std::deque<Batch> waiting;                           // At most one.
  bool writing = false;
  bool failed = false;  // Set by a failed write; cleared by Begin.
  std::string failure;
  std::vector<Batch> spare;  // Emptied, with their capacity.
  bool stopping = false;
  std::thread thread;
};

}  // namespace Quillbay::Network
