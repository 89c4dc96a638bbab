#pragma once
// Whether the update framework may shut the program down: only while no file transfer is under
// way, so that an update never cuts one off.

#include <vector>

#include "features/file_transfer/transfer_status.h"

namespace Quillbay::UI {

// True when every row is completed, cancelled or failed (or there is none).
bool AllTransfersFinished(const std::vector<Features::TransferStatus>& rows);

}  // namespace Quillbay::UI
