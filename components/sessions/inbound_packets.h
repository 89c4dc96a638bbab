#pragma once
// The packets that peers sent and the session worker has not taken yet, queued per
// connection: however fast a peer sends, its packets cost the worker's queue one task per run
// of them, never one each, and never a place in the queue that other peers share. So no peer
// can crowd out another's heartbeat, items or control packets, and a peer that floods fills
// only its own queue.
//
// Each connection has two lanes. Its heartbeats ("PING", "PONG") have one of their own, so that
// they never wait behind its other packets: the PINGs that follow a large item are answered on
// time while the item is still being checked. Its other packets wait in the order they came,
// except clipboard items: only the newest waits (with a text before its rich form, by the
// clipboard fold rule), wherever the older one stood. An item that is still being checked
// (item_checker.h) holds up the packets behind it: their run is taken only once it is done.
//
// Besides items, a lane holds at most kMaxWaitingPackets packets and kMaxWaitingBytes of their
// payloads; a connection that sends more, faster than the worker takes them, overflows its
// run: everything in it is dropped, and so is whatever it sends until the worker has taken the
// run, and its owner closes its session.
//
// Thread-safe: receive threads add, the checker tells of checks done, the worker takes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "components/sessions/item_checker.h"

namespace Quillbay::Components {

struct InboundPacket {
  std::uint32_t type = 0;
  // As it came; empty for an image handed to the checker (an image is passed on only once it
  // decoded, in a form of its own).
  std::vector<std::uint8_t> payload;
  std::chrono::steady_clock::time_point arrival;
  std::uint32_t clipboardSequence = 0;  // The system clipboard's at the arrival.
  // A "CLIP" payload decoded on the receive thread; none when refused or not decoded there.
  std::optional<ClipboardPacket> clipboard;
  // A "CLIP" payload being checked on the checker's thread.
  std::shared_ptr<CheckedItem> checking;
};

class InboundPackets {
 public:
  // Far more than a peer sends between two passes of the worker (a file transfer sends a
  // handful of control packets, a session one heartbeat every 2 s); a flood of them is what
  // overflows.
  static constexpr std::size_t kMaxWaitingPackets = 256;
  // Eight file offers of the largest size a control packet may have.
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{8} << 20;

  // One run of packets of one lane of a connection; the worker's task holds it.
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

  // Adds a packet that arrived on `connection`, to the heartbeat lane for "PING" and "PONG";
  // `run` is set to the new run for kNewRun.
  Added Add(const void* connection, InboundPacket packet, std::shared_ptr<Run>& run);
  // The run's task will never run (it could not be posted): the lane's next packet starts a
  // run of its own.
  void Forget(const std::shared_ptr<Run>& run);
  // The packets of `run`, in order (none once it overflowed); the run takes no more. While an
  // item in it is still being checked, nothing is taken and the run stays open: Checked then
  // gives it back for another task once the check is done.
  std::vector<InboundPacket> Take(const std::shared_ptr<Run>& run);
  // A check of an item of `connection` is done: the run that a task could not take for it,
  // once none of its checks runs any longer, for the caller to post a task for; else null.
  std::shared_ptr<Run> Checked(const void* connection);

 private:
  using Key = std::pair<const void*, bool>;  // The connection, and whether the heartbeat lane.

  std::mutex mutex;  // Guards open and every run's contents.
  // The run each lane adds to; an entry goes when its run is taken or forgotten.
  std::map<Key, std::shared_ptr<Run>> open;
};

struct InboundPackets::Run {
  const void* connection = nullptr;
  bool heartbeats = false;
  std::deque<InboundPacket> packets;
  std::size_t counted = 0;       // Packets other than clipboard items.
  std::size_t countedBytes = 0;  // Their payloads' bytes.
  bool overflowed = false;
  bool awaitingCheck = false;  // Its task found an item being checked, and took nothing.
};

}  // namespace Quillbay::Components
