#include "components/sessions/outgoing_clipboard.h"

namespace Quillbay::Components {

void AddOutgoingClipboard(OutgoingClipboard& queue, ClipboardPacket::Payload item) {
  using Kind = ClipboardPacket::Kind;
  const bool richAfterText = (item.kind == Kind::kRtf || item.kind == Kind::kHtml) &&
                             queue.size() == 1 && queue.front().kind == Kind::kText;
  if (!richAfterText) queue.clear();
  queue.push_back(std::move(item));
}

}  // namespace Quillbay::Components
