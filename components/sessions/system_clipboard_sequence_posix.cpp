// Host build: no system clipboard, so no change is ever counted.
#include "components/sessions/system_clipboard_sequence.h"

namespace Quillbay::Components {

std::uint32_t SystemClipboardSequence() { return 0; }

}  // namespace Quillbay::Components
