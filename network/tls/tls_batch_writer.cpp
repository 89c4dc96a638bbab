#include "network/tls/tls_batch_writer.h"

#include <algorithm>
#include <utility>

#include "network/tls/tls_socket_io.h"

namespace Quillbay::Network {

TlsBatchWriter::TlsBatchWriter() {
  thread = std::thread([this] { Run(); });
}

TlsBatchWriter::~TlsBatchWriter() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  thread.join();
}

void TlsBatchWriter::Begin(SocketHandle target, const std::function<bool()>& wait,
                           const std::function<void()>& activity,
                           std::atomic<std::uint64_t>* acceptedBytes) {
  std::lock_guard lock(mutex);
  socket = target;
  keepWaiting = &wait;
  onActivity = &activity;
  accepted = acceptedBytes;
  failed = false;
  failure.clear();
}

bool TlsBatchWriter::Write(std::vector<std::uint8_t>& batch, std::vector<std::size_t>& recordEnds) {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return failed || waiting.empty(); });
  if (failed) return false;
  waiting.push_back({std::move(batch), std::move(recordEnds)});
  if (spare.empty()) {
    batch = {};
    recordEnds = {};
  } else {
    batch = std::move(spare.back().bytes);
    recordEnds = std::move(spare.back().recordEnds);
    spare.pop_back();
  }
  lock.unlock();
  changed.notify_all();
  return true;
}

bool TlsBatchWriter::Finish(std::string& error) {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return waiting.empty() && !writing; });
  keepWaiting = nullptr;
  onActivity = nullptr;
  accepted = nullptr;
  if (!failed) return true;
  error = failure;
  return false;
}

void TlsBatchWriter::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return stopping || !waiting.empty(); });
    if (waiting.empty()) return;
    Batch batch = std::move(waiting.front());
    waiting.pop_front();
    writing = true;
    const bool skip = failed;
    const SocketHandle target = socket;
    const std::function<bool()>& wait = *keepWaiting;
    const std::function<void()>& activity = *onActivity;
    std::atomic<std::uint64_t>* const counted = accepted;
    lock.unlock();
    // Wakes a sender waiting for room in the queue while this batch is written.
    changed.notify_all();
    std::string error;
    bool written = !skip;
    std::size_t noted = 0;
    for (std::size_t done = 0; written && done < batch.bytes.size();) {
      const std::size_t piece = std::min(batch.bytes.size() - done, kTlsSocketWriteBytes);
      written = WriteTlsSocket(target, batch.bytes.data() + done, piece, error, wait, counted);
      if (!written) break;
      done += piece;
      for (; noted < batch.recordEnds.size() && batch.recordEnds[noted] <= done; ++noted) {
        if (activity) activity();
      }
    }
    batch.bytes.clear();
    batch.recordEnds.clear();
    lock.lock();
    if (!written && !failed) {
      failed = true;
      failure = error;
      waiting.clear();
    }
    spare.push_back(std::move(batch));
    writing = false;
    changed.notify_all();
  }
}

}  // namespace Quillbay::Network
