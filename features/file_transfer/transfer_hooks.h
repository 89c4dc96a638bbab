#pragma once
// Lets a file-transfer manager run against a simulated clipboard, a scratch folder and a clock
// of the caller's, as tests and test consoles do; the tray passes none. A manager built with
// hooks registers no Shell notifications and does not listen to the clipboard: its caller
// drives it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "components/files/protocol/file_transfer_result.h"
#include "features/file_transfer/transfer_clock.h"

namespace Quillbay::Components::Files {

// The clipboard's file list, read where the Shell's formats are understood.
struct ClipboardFileList;

struct TransferHooks {
  // The clipboard sequence number, in place of the system's.
  std::function<std::uint32_t()> clipboardSequence;
  // The clipboard's file list: an error for a malformed list, no list when the clipboard could
  // not be read consistently.
  std::function<Result<std::optional<ClipboardFileList>>()> readFileList;
  // Puts the paste marker at `markerPath` on the clipboard as a file list, only while the
  // sequence number is still `expectedSequence`; true when written. `newSequence` receives
  // the sequence number after the write.
  std::function<bool(const std::wstring& markerPath, std::uint32_t expectedSequence,
                     std::uint32_t& newSequence)>
      writeMarker;
  // The folder of the paste marker, used as it stands (never created), instead of the one in
  // the temporary folder.
  std::wstring folderOverride;
  // The clock of every deadline and wait. Empty: the steady clock.
  std::shared_ptr<TransferClock> clock;
};

}  // namespace Quillbay::Components::Files
