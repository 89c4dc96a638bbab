// Host build: the session's clipboard is the process's in-memory clipboard.
#include "components/clipboard/memory_clipboard.h"
#include "components/clipboard/system_clipboard.h"

namespace Quillbay::Components {

std::shared_ptr<SystemClipboard> DefaultSystemClipboard() { return ProcessMemoryClipboard(); }

}  // namespace Quillbay::Components
