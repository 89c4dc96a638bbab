// Win32: the scan opens every source through OpenProtectedFile, shared for reading only.
#include "components/files/sending/source_completion_plan.h"

namespace Quillbay::Components::Files {

bool SourceHoldForbidsWriting() { return true; }

}  // namespace Quillbay::Components::Files
