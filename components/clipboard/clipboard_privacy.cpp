#include "components/clipboard/clipboard_privacy.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Quillbay::Components {
namespace {

// A marker holds one DWORD; its block may be rounded up by the allocator.
constexpr std::size_t kMaxMarkerBlockBytes = 64;

// Present with the DWORD 0, present and unreadable, or not registrable at all.
bool MarkerForbidsSharing(SystemClipboard& clipboard, ClipboardFormat marker) {
  if (marker == 0) return true;
  if (!clipboard.IsFormatAvailable(marker)) return false;
  const std::optional<std::vector<std::uint8_t>> block =
      clipboard.CopyData(marker, kMaxMarkerBlockBytes);
  if (!block || block->size() < 4) return true;
  const std::uint32_t allowed = (*block)[0] | ((*block)[1] << 8) | ((*block)[2] << 16) |
                                (static_cast<std::uint32_t>((*block)[3]) << 24);
  return allowed == 0;
}

}  // namespace

bool ClipboardPrivacyForbidsSharing(SystemClipboard& clipboard) {
  // Registration returns the same id for a name on every call, so asking each time is cheap.
  const ClipboardFormat exclusion =
      clipboard.RegisterFormat("ExcludeClipboardContentFromMonitorProcessing");
  if (exclusion == 0 || clipboard.IsFormatAvailable(exclusion)) return true;
  return MarkerForbidsSharing(clipboard, clipboard.RegisterFormat("CanIncludeInClipboardHistory")) ||
         MarkerForbidsSharing(clipboard, clipboard.RegisterFormat("CanUploadToCloudClipboard"));
}

}  // namespace Quillbay::Components
