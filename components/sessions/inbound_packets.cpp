#include "components/sessions/inbound_packets.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "components/sessions/clipboard_fold.h"
#include "components/sessions/session_packets.h"

namespace Quillbay::Components {
namespace {

bool IsClipboard(const InboundPacket& packet) {
  return packet.type == SessionPacketType::kClipboard;
}

bool IsHeartbeat(std::uint32_t type) {
  return type == SessionPacketType::kPing || type == SessionPacketType::kPong;
}

// The kind of a "CLIP" payload; none for one that did not decode, which the worker then
// refuses as invalid. An item being checked is an image.
ClipboardPacket::Kind KindOf(const InboundPacket& packet) {
  if (packet.clipboard) return packet.clipboard->payload.kind;
  if (packet.checking) return ClipboardPacket::Kind::kPng;
  return packet.payload.size() > 4 ? static_cast<ClipboardPacket::Kind>(packet.payload[4])
                                   : ClipboardPacket::Kind::kNone;
}

bool BeingChecked(const InboundPacket& packet) {
  return packet.checking && !packet.checking->done.load();
}

// Takes out the items that `item` replaces: every one that waits, unless it is the only one
// and `item` keeps it (a text before its rich form).
void TakeOutReplaced(std::deque<InboundPacket>& packets, const InboundPacket& item) {
  const auto waiting = std::count_if(packets.begin(), packets.end(), IsClipboard);
  if (waiting == 1 &&
      KeepsWaitingItem(KindOf(*std::find_if(packets.begin(), packets.end(), IsClipboard)),
                       KindOf(item))) {
    return;
  }
  std::erase_if(packets, IsClipboard);
}

}  // namespace

InboundPackets::Added InboundPackets::Add(const void* connection, InboundPacket packet,
                                          std::shared_ptr<Run>& newRun) {
  const Key key{connection, IsHeartbeat(packet.type)};
  std::lock_guard lock(mutex);
  std::shared_ptr<Run>& run = open[key];
  const bool fresh = run == nullptr;
  if (fresh) {
    run = std::make_shared<Run>();
    run->connection = connection;
    run->heartbeats = key.second;
  }
  if (run->overflowed) return Added::kDropped;
  if (IsClipboard(packet)) {
    TakeOutReplaced(run->packets, packet);
  } else if (run->counted >= kMaxWaitingPackets ||
             packet.payload.size() > kMaxWaitingBytes - run->countedBytes) {
    run->overflowed = true;
    run->packets.clear();
    // A run made by this very packet has no task yet: nothing else will take it.
    if (fresh) open.erase(key);
    return Added::kOverflowed;
  } else {
    ++run->counted;
    run->countedBytes += packet.payload.size();
  }
  run->packets.push_back(std::move(packet));
  if (!fresh) return Added::kJoined;
  newRun = run;
  return Added::kNewRun;
}

void InboundPackets::Forget(const std::shared_ptr<Run>& run) {
  std::lock_guard lock(mutex);
  const auto entry = open.find({run->connection, run->heartbeats});
  if (entry != open.end() && entry->second == run) open.erase(entry);
}

std::vector<InboundPacket> InboundPackets::Take(const std::shared_ptr<Run>& run) {
  std::lock_guard lock(mutex);
  if (!run->overflowed && std::any_of(run->packets.begin(), run->packets.end(), BeingChecked)) {
    run->awaitingCheck = true;
    return {};
  }
  const auto entry = open.find({run->connection, run->heartbeats});
  if (entry != open.end() && entry->second == run) open.erase(entry);
  std::vector<InboundPacket> packets(std::make_move_iterator(run->packets.begin()),
                                     std::make_move_iterator(run->packets.end()));
  run->packets.clear();
  return packets;
}

std::shared_ptr<InboundPackets::Run> InboundPackets::Checked(const void* connection) {
  std::lock_guard lock(mutex);
  const auto entry = open.find({connection, false});
  if (entry == open.end()) return nullptr;
  Run& run = *entry->second;
  if (!run.awaitingCheck || std::any_of(run.packets.begin(), run.packets.end(), BeingChecked)) {
    return nullptr;
  }
  run.awaitingCheck = false;
  return entry->second;
}

}  // namespace Quillbay::Components
