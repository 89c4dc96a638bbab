#pragma once
// The mark of a live receive on its staging folder, so that another receive into the same
// destination never takes the folder for one a dead receive left. The windows build needs no
// mark: a receive holds its folder open with delete rights and shares it with readers only, so
// nobody else can open it to delete it. The host build takes an exclusive advisory lock on the
// folder's descriptor (flock), which the system lets go when the descriptor closes, also when
// the process is killed.

#include "components/files/handles/unique_handle.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

// Marks the staging folder held by `folder` (opened for reading, with delete rights) as this
// receive's for as long as the handle is open. Fails with 4 "staging folder in use" when
// another holds the mark, and with 3 "staging folder removed" when its name no longer leads
// to it (a cleaner took it before the mark was made).
Result<void> LockStagingFolder(const UniqueHandle& folder);

}  // namespace Quillbay::Components::Files
