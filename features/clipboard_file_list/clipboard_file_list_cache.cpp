#include "features/clipboard_file_list/clipboard_file_list_cache.h"

namespace Quillbay::Components::Files {

ClipboardFileListCache::Reading ClipboardFileListCache::Read(std::uint32_t sequence,
                                                             const Reader& read) {
  std::lock_guard lock(mutex);
  if (kept && kept->sequence == sequence) return std::optional<ClipboardFileList>(*kept);
  Reading reading = read();
  // A list is read whole at one sequence number, which names it for as long as it lasts.
  if (reading.value && *reading.value) kept = **reading.value;
  return reading;
}

}  // namespace Quillbay::Components::Files
