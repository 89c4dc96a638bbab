// Win32: the clipboard sequence number lives in USER32.
#include <windows.h>

#include "components/sessions/system_clipboard_sequence.h"

namespace Quillbay::Components {

std::uint32_t SystemClipboardSequence() { return GetClipboardSequenceNumber(); }

}  // namespace Quillbay::Components
