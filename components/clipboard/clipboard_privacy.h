#pragma once
// Whether the copy on the clipboard must stay on this computer. Password managers mark their
// copies with the exclusion format, or with "CanIncludeInClipboardHistory" or
// "CanUploadToCloudClipboard" holding the DWORD 0; every reader that would send the clipboard's
// content (or its file list) to a peer asks here first.

#include "components/clipboard/system_clipboard.h"

namespace Quillbay::Components {

// The clipboard is open. True when a marker forbids sharing, or when a marker format cannot be
// registered or its value read (the check cannot be made, so nothing is shared).
bool ClipboardPrivacyForbidsSharing(SystemClipboard& clipboard);

}  // namespace Quillbay::Components
