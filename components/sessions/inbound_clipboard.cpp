#include "components/sessions/inbound_clipboard.h"

#include <iterator>
#include <utility>

#include "components/clipboard/clipboard_packet.h"
#include "components/sessions/clipboard_fold.h"

namespace Quillbay::Components {
namespace {

// The kind byte of a "CLIP" payload; none for one too short to have it, which the worker
// then refuses as invalid.
ClipboardPacket::Kind KindOf(const InboundItem& item) {
  return item.payload.size() > 4 ? static_cast<ClipboardPacket::Kind>(item.payload[4])
                                 : ClipboardPacket::Kind::kNone;
}

}  // namespace

std::shared_ptr<InboundClipboard::Run> InboundClipboard::Add(const void* connection,
                                                             InboundItem item) {
  std::lock_guard lock(mutex);
  std::shared_ptr<Run>& run = open[connection];
  if (run) {
    FoldClipboardItem(run->items, std::move(item), KindOf);
    return nullptr;
  }
  run = std::make_shared<Run>();
  run->connection = connection;
  run->items.push_back(std::move(item));
  return run;
}

void InboundClipboard::EndRun(const void* connection) {
  std::lock_guard lock(mutex);
  open.erase(connection);
}

std::vector<InboundItem> InboundClipboard::Take(const std::shared_ptr<Run>& run) {
  std::lock_guard lock(mutex);
  const auto entry = open.find(run->connection);
  if (entry != open.end() && entry->second == run) open.erase(entry);
  std::vector<InboundItem> items(std::make_move_iterator(run->items.begin()),
                                 std::make_move_iterator(run->items.end()));
  run->items.clear();
  return items;
}

}  // namespace Quillbay::Components
