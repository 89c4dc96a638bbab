#pragma once
// A manager's hooks for a clipboard that is only a sequence number the test owns: it holds no
// files, so the manager offers nothing of its own, and a marker write succeeds (and moves the
// sequence on) only while the sequence is the one the manager expects.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "components/stores/wide_path.h"
#include "features/clipboard_file_list/clipboard_file_list.h"
#include "features/file_transfer/transfer_hooks.h"

namespace Quillbay::Components::Files::Testing {

// `sequence` must outlive the manager.
inline TransferHooks ClipboardWithoutFilesHooks(
    std::atomic<std::uint32_t>& sequence, const std::filesystem::path& markerFolder,
    std::shared_ptr<Components::Files::TransferClock> clock) {
  TransferHooks hooks;
  hooks.clipboardSequence = [&sequence] { return sequence.load(); };
  hooks.readFileList = [&sequence] {
    return Result<std::optional<ClipboardFileList>>(ClipboardFileList{sequence, false, {}});
  };
  hooks.writeMarker = [&sequence](const std::wstring&, std::uint32_t expected,
                                  std::uint32_t& newSequence) {
    if (expected != sequence) return false;
    newSequence = ++sequence;
    return true;
  };
  hooks.folderOverride = WideFromPath(markerFolder);
  hooks.clock = std::move(clock);
  return hooks;
}

}  // namespace Quillbay::Components::Files::Testing
