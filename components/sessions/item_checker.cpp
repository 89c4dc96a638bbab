#include "components/sessions/item_checker.h"

#include <utility>

namespace Quillbay::Components {

ItemChecker::~ItemChecker() { Stop(); }

void ItemChecker::Start() {
  std::lock_guard lock(mutex);
  if (running) return;
  running = true;
  try {
    thread = std::thread([this] { Run(); });
  } catch (...) {
    running = false;
    throw;
  }
}

void ItemChecker::Stop() {
  std::thread ending;
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex);
    running = false;
    dropped.swap(jobs);
    ending = std::move(thread);
  }
  wake.notify_all();
  if (ending.joinable()) ending.join();
}

bool ItemChecker::Check(std::shared_ptr<const std::vector<std::uint8_t>> payload,
                        std::shared_ptr<CheckedItem> result, std::function<void()> done) {
  {
    std::lock_guard lock(mutex);
    if (!running) return false;
    // A waiting item whose outcome nobody holds any more was replaced by a newer one from its
    // peer: its bytes go now, so that a peer sending large images faster than they are checked
    // leaves one image per connection in memory, not a queue of them. Its `done` still runs.
    for (Job& waiting : jobs) {
      if (waiting.result.use_count() == 1) waiting.payload.reset();
    }
    jobs.push_back({std::move(payload), std::move(result), std::move(done)});
  }
  wake.notify_one();
  return true;
}

void ItemChecker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return !running || !jobs.empty(); });
      if (!running) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    ClipboardPacket packet;
    if (job.payload && job.result.use_count() > 1 &&
        packet.DeserializePayload(job.payload->data(), job.payload->size())) {
      job.result->packet = std::move(packet);
    }
    job.payload.reset();  // Its bytes are copied into the packet; no longer needed.
    job.result->done = true;
    if (job.done) job.done();
  }
}

}  // namespace Quillbay::Components
