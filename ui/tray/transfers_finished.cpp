#include "ui/tray/transfers_finished.h"

#include <algorithm>

namespace Quillbay::UI {

bool AllTransfersFinished(const std::vector<Features::TransferStatus>& rows) {
  return std::all_of(rows.begin(), rows.end(), [](const Features::TransferStatus& row) {
    return row.phase == Features::TransferPhase::kCompleted ||
           row.phase == Features::TransferPhase::kCancelled ||
           row.phase == Features::TransferPhase::kFailed;
  });
}

}  // namespace Quillbay::UI
