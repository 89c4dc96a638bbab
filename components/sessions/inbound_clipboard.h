#pragma once
// The clipboard items that peers sent and the session worker has not taken yet, folded per
// connection: however fast a peer sends, its items cost the worker's queue one task per run
// of items, never one task each, so a flood of items cannot crowd out the control packets of
// any session. Within a run only the newest item waits (with a text before its rich form,
// by the clipboard fold rule); a packet of another type ends the run, so that items and
// control packets still reach the worker in the order they came.
//
// Thread-safe: receive threads add and seal, the worker takes.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Quillbay::Components {

struct InboundItem {
  std::vector<std::uint8_t> payload;  // The "CLIP" payload as it came.
  std::chrono::steady_clock::time_point arrival;
  std::uint32_t clipboardSequence = 0;  // The system clipboard's at the arrival.
};

class InboundClipboard {
 public:
  // One run of items of one connection; the worker's task holds it.
  struct Run;

  InboundClipboard() = default;
  InboundClipboard(const InboundClipboard&) = delete;
  InboundClipboard& operator=(const InboundClipboard&) = delete;

  // Adds an item that arrived on `connection`. A new run, for which the caller posts a task
  // that takes it; null when the item joined the run a task already waits for.
  std::shared_ptr<Run> Add(const void* connection, InboundItem item);
  // A packet of another type arrived on `connection` (or the run's task could not be posted):
  // the next item starts a run of its own.
  void EndRun(const void* connection);
  // The items of `run`, oldest first; the run takes no more.
  std::vector<InboundItem> Take(const std::shared_ptr<Run>& run);

 private:
  std::mutex mutex;  // Guards open and every run's items.
  // The run each connection adds to; an entry goes when its run is taken or ended.
  std::unordered_map<const void*, std::shared_ptr<Run>> open;
};

struct InboundClipboard::Run {
  const void* connection = nullptr;
  std::deque<InboundItem> items;
};

}  // namespace Quillbay::Components
