#pragma once
// The packets that peers sent and the session worker has not taken yet, queued per
// connection: however fast a peer sends, its packets cost the worker's queue one task per run
// of them, never one each, and never a place in the queue that other peers share. So no peer
// can crowd out another's heartbeat, items or control packets, and a peer that floods fills
// only its own queue.
//
// Within a run the packets wait in the order they came, except clipboard items: only the
// newest waits (with a text before its rich form, by the clipboard fold rule), wherever the
// older one stood. Besides those, a run holds at most kMaxWaitingPackets packets and
// kMaxWaitingBytes of their payloads; a connection that sends more, faster than the worker
// takes them, overflows its run: everything in it is dropped, and so is whatever it sends
// until the worker has taken the run, and its owner closes its session.
//
// Thread-safe: receive threads add, the worker takes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Quillbay::Components {

struct InboundPacket {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> payload;
  std::chrono::steady_clock::time_point arrival;
  std::uint32_t clipboardSequence = 0;  // The system clipboard's at the arrival.
};

class InboundPackets {
 public:
  // Far more than a peer sends between two passes of the worker (a file transfer sends a
  // handful of control packets, a session one heartbeat every 2 s); a flood of them is what
  // overflows.
  static constexpr std::size_t kMaxWaitingPackets = 256;
  // Eight file offers of the largest size a control packet may have.
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{8} << 20;

  // One run of packets of one connection; the worker's task holds it.
  struct Run;

  enum class Added {
    kNewRun,      // The caller posts a task that takes the run.
    kJoined,      // A task already waits for the run.
    kOverflowed,  // The run overflowed with this packet: the caller closes the session.
    kDropped,     // The run had overflowed before.
  };

  InboundPackets() = default;
  InboundPackets(const InboundPackets&) = delete;
  InboundPackets& operator=(const InboundPackets&) = delete;

  // Adds a packet that arrived on `connection`; `run` is set to the new run for kNewRun.
  Added Add(const void* connection, InboundPacket packet, std::shared_ptr<Run>& run);
  // The run's task will never run (it could not be posted): the connection's next packet
  // starts a run of its own.
  void Forget(const void* connection);
  // The packets of `run`, in order (none once it overflowed); the run takes no more.
  std::vector<InboundPacket> Take(const std::shared_ptr<Run>& run);

 private:
  std::mutex mutex;  // Guards open and every run's contents.
  // The run each connection adds to; an entry goes when its run is taken or forgotten.
  std::unordered_map<const void*, std::shared_ptr<Run>> open;
};

struct InboundPackets::Run {
  const void* connection = nullptr;
  std::deque<InboundPacket> packets;
  std::size_t counted = 0;       // Packets other than clipboard items.
  std::size_t countedBytes = 0;  // Their payloads' bytes.
  bool overflowed = false;
};

}  // namespace Quillbay::Components
