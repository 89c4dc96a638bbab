#pragma once
// The order of clipboard items between peers: 32-bit sequence numbers compared in serial-number
// arithmetic, and the one counter of the newest item this side has sent or accepted.

#include <atomic>
#include <cstdint>

namespace Quillbay::Components {

// True when `a` - `b` (mod 2^32) lies in 1..0x7FFFFFFF: `a` is ahead of `b`, across the wrap
// too. Exactly 0x80000000 ahead counts as older.
bool IsNewerSequence(std::uint32_t a, std::uint32_t b);

// The newest clipboard sequence of a peer network: outgoing items take the next one, accepted
// items and states replace it. A state tells the number of a peer's newest item but not the
// item, so a sequence taken from a state is one whose item this side has not seen: that item
// is still taken once when it comes. Written by the session worker alone; Published() may be
// read from any thread.
class NewestClipboardSequence {
 public:
  // An item: takes (sequence, kind) when no sequence is known, when `sequence` is newer, or
  // when it is the sequence a state told of and its item has not come yet.
  bool AcceptItem(std::uint32_t sequence, std::uint8_t kind);
  // A peer's state: takes (sequence, kind) unless a sequence is known and `sequence` is not
  // newer than it; the item of that sequence has not come then.
  bool AcceptState(std::uint32_t sequence, std::uint8_t kind);
  // The sequence of the next outgoing item, which becomes the newest (1 when none is known).
  std::uint32_t Advance(std::uint8_t kind);

  bool Known() const { return known; }
  // Whether this side has the item of the newest sequence (sent or accepted it), rather than
  // the number alone from a state.
  bool HasItem() const { return known && hasItem; }
  // 0 while none is known.
  std::uint32_t Sequence() const { return sequence; }
  std::uint8_t Kind() const { return kind; }
  // A copy of Sequence() for other threads, updated after every change.
  std::uint32_t Published() const { return published.load(); }

 private:
  bool Take(std::uint32_t newSequence, std::uint8_t newKind, bool item);

  bool known = false;
  bool hasItem = false;
  std::uint32_t sequence = 0;
  std::uint8_t kind = 0;
  std::atomic<std::uint32_t> published{0};
};

}  // namespace Quillbay::Components
