#pragma once
// What the file-transfer managers of one service share, since they serve one computer's
// clipboard, Shell and paste marker: which Cuts a transfer took, which manager's offer may take
// a pasted marker copy, the clipboard's file list read once per change, and the one Shell
// watch of the process. The service makes one and hands it to every manager it makes; a
// manager made alone makes its own.

#include <chrono>
#include <memory>

#include "features/clipboard_file_list/clipboard_file_list_cache.h"
#include "features/file_transfer/cut_claims.h"
#include "features/paste_marker/marker_copy_claims.h"
#include "features/shell_change_monitor/shell_watch_hub.h"

namespace Quillbay::Components::Files {

struct TransferCommons {
  std::shared_ptr<CutClaims> cuts = std::make_shared<CutClaims>();
  std::shared_ptr<Components::Files::MarkerCopyClaims> markerCopies =
      std::make_shared<Components::Files::MarkerCopyClaims>();
  std::shared_ptr<Components::Files::ClipboardFileListCache> fileLists =
      std::make_shared<Components::Files::ClipboardFileListCache>();
  // The Shell watch, started by the first manager that asks for it.
  std::shared_ptr<Components::Files::ShellWatchHub> shellWatch =
      std::make_shared<Components::Files::ShellWatchHub>();
  // For tests of a slow disk: each file that a Cut reads again before deleting it takes this
  // much longer.
  std::chrono::milliseconds slowCutRereadForTesting{0};
  // For tests of a loaded computer: each manager's event thread starts this much later.
  std::chrono::milliseconds slowStartForTesting{0};
};

}  // namespace Quillbay::Components::Files
