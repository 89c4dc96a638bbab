#pragma once
// Checks and decodes the large images that peers send, on a thread of its own. A 64 MiB image
// takes seconds to check on a slow computer: on the session worker that would hold up the
// heartbeat of every session, and on the connection's receive thread the PINGs that follow the
// image would be read, and answered, that much later. Meanwhile the connection's other packets
// wait behind the image in their own queue (inbound_packets.h); its heartbeats do not.
//
// Check comes from any thread (the receive threads); the checks and their `done` calls run on
// the checker's thread, one at a time, in the order they were queued. Start and Stop come from
// the owner; Stop drops what waits and joins the thread after the check in progress.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "components/clipboard/clipboard_packet.h"

namespace Quillbay::Components {

// The outcome of one check: `packet` may be read once `done` is true.
struct CheckedItem {
  std::atomic<bool> done{false};
  std::optional<ClipboardPacket> packet;  // None: the payload was refused.
};

class ItemChecker {
 public:
  ItemChecker() = default;
  ~ItemChecker();
  ItemChecker(const ItemChecker&) = delete;
  ItemChecker& operator=(const ItemChecker&) = delete;

  // Starts the thread; failing to start it throws std::system_error.
  void Start();
  // Drops the checks that wait (their `done` is never called) and joins the thread.
  // Idempotent.
  void Stop();

  // Queues the check of a "CLIP" payload; `done` is called on the checker's thread once
  // `result` holds its outcome. False (nothing queued) when not running. A check whose
  // `result` only the checker still holds is skipped and its payload let go at the next Check:
  // `result` then holds no packet.
  bool Check(std::shared_ptr<const std::vector<std::uint8_t>> payload,
             std::shared_ptr<CheckedItem> result, std::function<void()> done);

 private:
  struct Job {
    std::shared_ptr<const std::vector<std::uint8_t>> payload;
    std::shared_ptr<CheckedItem> result;
    std::function<void()> done;
  };

  void Run();

  std::mutex mutex;  // Guards running and jobs.
  std::condition_variable wake;
  bool running = false;
  std::deque<Job> jobs;
  std::thread thread;
};

}  // namespace Quillbay::Components
