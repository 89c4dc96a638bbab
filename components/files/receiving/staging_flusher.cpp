/*
 * Splits flushing between the caller, which counts written bytes and gathers finished files, and a
 * thread that runs queued flushes one at a time. A Work item with a null file means a batch.
 * Errors come back only through the failure field, and a failed flush does not stop later ones.
 */
#include "components/files/receiving/staging_flusher.h"

namespace Quillbay::Components::Files {

StagingFlusher::StagingFlusher(Operations operations)
    : operations(std::move(operations)), thread([this] { Run(); }) {}

StagingFlusher::~StagingFlusher() {
  // Without Finish the receive failed: what still waits is of no use to anyone.
  abandoned.store(true);
  work.Close();
  if (thread.joinable()) thread.join();
}

void StagingFlusher::Wrote(const UniqueHandle& file, std::uint64_t bytes) {
  if (&file != growing) {
    growing = &file;
    grown = 0;
  }
  grown += bytes;
  if (grown < operations.rangeBytes) return;
  // Restarts at zero, not at the excess: with a 64 MiB range, one 100 MiB write queues a single
  // flush.
  grown = 0;
  work.Push({&file, {}});
}

void StagingFlusher::Completed(const UniqueHandle& file, std::uint64_t size) {
  // Files are told apart by handle address, so a later one at this address must not inherit the
  // count.
  if (&file == growing) growing = nullptr;
  batch.push_back(&file);
  batchBytes += size;
  if (batch.size() >= operations.batchFiles || batchBytes >= operations.batchBytes) {
    QueueBatch();
  }
}

Result<void> StagingFlusher::Failure() {
  std::lock_guard<std::mutex> lock(mutex);
  if (failure) return *failure;
  return {};
}

Result<void> StagingFlusher::Finish() {
  QueueBatch();
  work.Close();
  if (thread.joinable()) thread.join();
  return Failure();
}

void StagingFlusher::QueueBatch() {
  if (batch.empty()) return;
  work.Push({nullptr, std::move(batch)});
  batch.clear();
  batchBytes = 0;
}

void StagingFlusher::Run() {
  while (std::optional<Work> next = work.Pop()) {
    if (abandoned.load()) continue;
    if (next->file != nullptr) {
      Record(operations.flushFile(*next->file));
    } else {
      Record(operations.flushBatch(next->batch));
    }
  }
}

void StagingFlusher::Record(Result<void> result) {
  if (!result.error) return;
  std::lock_guard<std::mutex> lock(mutex);
  if (!failure) failure = std::move(*result.error);
}

}  // namespace Quillbay::Components::Files
