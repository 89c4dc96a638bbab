#include "components/clipboard/clipboard_image_worker.h"

#include <utility>

namespace Quillbay::Components {

ClipboardImageWorker::ClipboardImageWorker(std::function<void()> finished)
    : finished(std::move(finished)), thread([this] { Run(); }) {}

ClipboardImageWorker::~ClipboardImageWorker() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
    jobs.clear();
  }
  wake.notify_all();
  thread.join();
}

void ClipboardImageWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex);
    jobs.push_back(std::move(job));
  }
  wake.notify_all();
}

void ClipboardImageWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      if (stopping) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
    if (finished) finished();
  }
}

}  // namespace Quillbay::Components
