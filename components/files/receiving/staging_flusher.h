#pragma once
// The durability stage of a receive, on a thread of its own beside the job thread that writes:
// a staging file is flushed while it grows (every kRangeFlushBytes), so that its last flush
// covers only the tail, and finished files are made durable in batches (at most
// kBatchFlushFiles files or kBatchFlushBytes bytes each) with one wait per batch instead of one
// per file. Finish flushes the last batch and waits for everything: nothing of a receive may be
// committed before it returned success. The first failure is kept and reported by Failure and
// by Finish.
//
// Owned by the job thread, which alone calls its members; the thread starts in the constructor
// and is joined by Finish or the destructor. The handles given must stay open until then.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"
#include "network/base/bounded_queue.h"

namespace Quillbay::Components::Files {

// A growing file is flushed after this much more was written to it: large enough that the
// flushes cost little, small enough that the last one is short.
inline constexpr std::uint64_t kRangeFlushBytes = std::uint64_t{64} << 20;
// A batch's caps, so that a large transfer still flushes as it goes.
inline constexpr std::size_t kBatchFlushFiles = 2000;
inline constexpr std::uint64_t kBatchFlushBytes = std::uint64_t{256} << 20;

class StagingFlusher {
 public:
  // How a file and a batch are made durable (FlushFile and FlushFileBatch, or a test's
  // stand-ins), and when.
  struct Operations {
    std::function<Result<void>(const UniqueHandle&)> flushFile;
    std::function<Result<void>(std::span<const UniqueHandle* const>)> flushBatch;
    std::uint64_t rangeBytes = kRangeFlushBytes;
    std::size_t batchFiles = kBatchFlushFiles;
    std::uint64_t batchBytes = kBatchFlushBytes;
  };

  explicit StagingFlusher(Operations operations);
  ~StagingFlusher();
  StagingFlusher(const StagingFlusher&) = delete;
  StagingFlusher& operator=(const StagingFlusher&) = delete;

  // `bytes` more were written to the growing `file`; queues a flush of it once
  // kRangeFlushBytes grew since its last one.
  void Wrote(const UniqueHandle& file, std::uint64_t bytes);
  // `file` of `size` bytes is complete (written and verified): it joins the current batch,
  // which is queued for its flush once it is full.
  void Completed(const UniqueHandle& file, std::uint64_t size);
  // The first failure so far, without waiting.
  Result<void> Failure();
  // Queues the last batch, waits for every flush, and joins the thread: success only when
  // every file given to Completed is durable. Called once.
  Result<void> Finish();

 private:
  struct Work {
    const UniqueHandle* file = nullptr;      // A growing file to flush...
    std::vector<const UniqueHandle*> batch;  // ...or a batch of complete ones.
  };

  void Run();
  void QueueBatch();
  void Record(Result<void> result);

  const Operations operations;
  // The job thread's own: the batch being gathered, and the current file's growth.
  std::vector<const UniqueHandle*> batch;
  std::uint64_t batchBytes = 0;
  const UniqueHandle* growing = nullptr;
  std::uint64_t grown = 0;
  // Few waiting flushes: a writer far ahead of the disk waits here.
  BoundedQueue<Work> work{4};
  std::atomic<bool> abandoned{false};  // Set by the destructor: skip what waits.
  std::mutex mutex;                    // Guards failure.
  std::optional<Error> failure;
  std::thread thread;
};

}  // namespace Quillbay::Components::Files
