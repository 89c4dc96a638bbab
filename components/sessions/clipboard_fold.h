#pragma once
// The one rule by which waiting clipboard items fold: only the newest matters, except that a
// plain text stays when a rich text or HTML item follows it, so that the peer gets the text as
// the richer item's companion. The local items that wait for the worker, the items a peer
// sent that wait for it, and the items an outbox has not started all fold by it.

#include <cstddef>
#include <deque>
#include <utility>

#include "components/clipboard/clipboard_packet.h"

namespace Quillbay::Components {

// Whether a newer item of kind `newer` leaves the one waiting item of kind `waiting` in place.
bool KeepsWaitingItem(ClipboardPacket::Kind waiting, ClipboardPacket::Kind newer);

// Empties `items` first unless it holds exactly one item that `item` keeps; then appends
// `item`. `kindOf` gives an item's kind.
template <typename Item, typename KindOf>
void FoldClipboardItem(std::deque<Item>& items, Item item, const KindOf& kindOf) {
  if (items.size() != 1 || !KeepsWaitingItem(kindOf(items.front()), kindOf(item))) items.clear();
  items.push_back(std::move(item));
}

}  // namespace Quillbay::Components
