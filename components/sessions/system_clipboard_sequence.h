#pragma once
// The system clipboard's sequence number, which the system raises at every change of the
// clipboard: GetClipboardSequenceNumber on Windows. The host build has no system clipboard
// and answers 0; a host that keeps a clipboard of its own hands the peer network its own
// counter instead.

#include <cstdint>

namespace Quillbay::Components {

std::uint32_t SystemClipboardSequence();

}  // namespace Quillbay::Components
