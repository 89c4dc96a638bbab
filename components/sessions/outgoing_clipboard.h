#pragma once
// The items a peer network still has to send: only the newest copy matters, except that a
// plain text stays when a rich-text or HTML item follows it, so that the peer gets the text
// as the richer item's companion.

#include <deque>

#include "components/clipboard/clipboard_packet.h"

namespace Quillbay::Components {

using OutgoingClipboard = std::deque<ClipboardPacket::Payload>;

// Empties the queue first unless `item` is RTF or HTML and the queue holds exactly one text;
// then appends `item`.
void AddOutgoingClipboard(OutgoingClipboard& queue, ClipboardPacket::Payload item);

}  // namespace Quillbay::Components
