#pragma once
// The clipboard's file list read once per change for all the file-transfer managers of a
// process. Each manager looks at the clipboard when it changes; without this, a copy would open
// the clipboard once per manager (1 + N times with the clipboard manager's own read and N
// peers), and another program that opens it at that moment would fail. The first manager to
// ask at a sequence number reads, under the lock, and keeps the list; the others get that
// reading while the sequence number is the same. Readings that found no list (the clipboard
// busy or changing) and errors are not kept.
//
// Shared by the managers of one service; thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "components/files/protocol/file_transfer_result.h"
#include "features/clipboard_file_list/clipboard_file_list.h"

namespace Quillbay::Components::Files {

class ClipboardFileListCache {
 public:
  using Reading = Result<std::optional<ClipboardFileList>>;
  using Reader = std::function<Reading()>;

  ClipboardFileListCache() = default;
  ClipboardFileListCache(const ClipboardFileListCache&) = delete;
  ClipboardFileListCache& operator=(const ClipboardFileListCache&) = delete;

  // The file list while the clipboard's sequence number is `sequence`: the list kept for it,
  // else what `read` (ReadClipboardFileList for the caller's window) gives.
  Reading Read(std::uint32_t sequence, const Reader& read);

 private:
  std::mutex mutex;                       // Guards kept; held while reading.
  std::optional<ClipboardFileList> kept;  // The last list read; its own sequence names it.
};

}  // namespace Quillbay::Components::Files
