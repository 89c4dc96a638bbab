#include "components/sessions/clipboard_sequence.h"

namespace Quillbay::Components {

bool IsNewerSequence(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>(a - b - 1) < 0x7FFFFFFFu;
}

bool NewestClipboardSequence::Accept(std::uint32_t newSequence, std::uint8_t newKind) {
  if (known && !IsNewerSequence(newSequence, sequence)) return false;
  known = true;
  sequence = newSequence;
  kind = newKind;
  published = sequence;
  return true;
}

std::uint32_t NewestClipboardSequence::Advance(std::uint8_t newKind) {
  known = true;
  ++sequence;
  kind = newKind;
  published = sequence;
  return sequence;
}

}  // namespace Quillbay::Components
