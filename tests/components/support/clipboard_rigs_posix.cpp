#include "tests/components/support/clipboard_rig.h"

namespace Quillbay::Testing {

std::vector<ClipboardRigMaker> ClipboardRigs() { return {{"Memory", MakeMemoryClipboardRig}}; }

}  // namespace Quillbay::Testing
