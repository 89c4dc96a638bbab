// Windows: the held handle is the mark. A receive opens its staging folder with DELETE and
// shares it with readers only, so another open for deleting fails with a sharing violation.
#include "components/files/receiving/staging_lock.h"

namespace Quillbay::Components::Files {

Result<void> LockStagingFolder(const UniqueHandle&) { return {}; }

}  // namespace Quillbay::Components::Files
