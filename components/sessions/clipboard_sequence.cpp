#include "components/sessions/clipboard_sequence.h"

namespace Quillbay::Components {

bool IsNewerSequence(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(a - b - 1) < 0x7FFFFFFFu;
}

bool NewestClipboardSequence::AcceptItem(std::uint32_t newSequence, std::uint8_t newKind) {
  if (known && !hasItem && newSequence == sequence) return Take(newSequence, newKind, true);
  if (known && !IsNewerSequence(newSequence, sequence)) return false;
  return Take(newSequence, newKind, true);
}

bool NewestClipboardSequence::AcceptState(std::uint32_t newSequence, std::uint8_t newKind) {
  if (known && !IsNewerSequence(newSequence, sequence)) return false;
  return Take(newSequence, newKind, false);
}

bool NewestClipboardSequence::Take(std::uint32_t newSequence, std::uint8_t newKind, bool item) {
  known = true;
  hasItem = item;
  sequence = newSequence;
  kind = newKind;
  published = sequence;
  return true;
}

std::uint32_t NewestClipboardSequence::Advance(std::uint8_t newKind) {
  known = true;
  hasItem = true;
  ++sequence;
  kind = newKind;
  published = sequence;
  return sequence;
}

}  // namespace Quillbay::Components
