// Host build: a descriptor forbids no writer.
#include "components/files/sending/source_completion_plan.h"

namespace Quillbay::Components::Files {

bool SourceHoldForbidsWriting() { return false; }

}  // namespace Quillbay::Components::Files
