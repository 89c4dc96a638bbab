#include "components/sessions/clipboard_fold.h"

namespace Quillbay::Components {

bool KeepsWaitingItem(ClipboardPacket::Kind waiting, ClipboardPacket::Kind newer) {
  using Kind = ClipboardPacket::Kind;
  return waiting == Kind::kText && (newer == Kind::kRtf || newer == Kind::kHtml);
}

}  // namespace Quillbay::Components
