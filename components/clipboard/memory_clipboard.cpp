#include "components/clipboard/memory_clipboard.h"

#include <algorithm>

#include "network/base/ascii_case.h"

namespace Quillbay::Components {
namespace {

// The codes USER32 gives for the same failures.
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorClipboardNotOpen = 1418;
constexpr ClipboardFormat kFirstRegisteredFormat = 0xC000;
constexpr ClipboardFormat kLastRegisteredFormat = 0xFFFF;

class MemoryBlock final : public ClipboardBlock {
 public:
  explicit MemoryBlock(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
  std::vector<std::uint8_t> Contents() const override { return bytes; }

  std::vector<std::uint8_t> bytes;
};

}  // namespace

MemoryClipboard::MemoryClipboard(UpdateDelivery deliverUpdate)
    : deliverUpdate(std::move(deliverUpdate)) {}

void MemoryClipboard::SetUpdateDelivery(UpdateDelivery deliver) {
  std::lock_guard lock(mutex);
  deliverUpdate = std::move(deliver);
}

void MemoryClipboard::FailNextSetDataForTesting(ClipboardFormat format, std::uint32_t error) {
  std::lock_guard lock(mutex);
  failNextSetData = std::make_pair(format, error);
}

bool MemoryClipboard::OpenedByThisThread() const {
  return open && openerThread == std::this_thread::get_id();
}

bool MemoryClipboard::AddListener(void* window) {
  if (window == nullptr) return false;
  std::lock_guard lock(mutex);
  if (std::find(listeners.begin(), listeners.end(), window) == listeners.end()) {
    listeners.push_back(window);
  }
  return true;
}

void MemoryClipboard::RemoveListener(void* window) {
  std::lock_guard lock(mutex);
  listeners.erase(std::remove(listeners.begin(), listeners.end(), window), listeners.end());
}

std::uint32_t MemoryClipboard::SequenceNumber() { return sequence.load(); }

ClipboardFormat MemoryClipboard::RegisterFormat(const std::string& name) {
  if (name.empty()) return 0;
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), Network::LowerAscii);
  std::lock_guard lock(mutex);
  if (const auto found = registered.find(key); found != registered.end()) return found->second;
  const auto id = static_cast<ClipboardFormat>(kFirstRegisteredFormat + registered.size());
  if (id > kLastRegisteredFormat) return 0;
  registered.emplace(std::move(key), id);
  return id;
}

bool MemoryClipboard::IsFormatAvailable(ClipboardFormat format) {
  std::lock_guard lock(mutex);
  return std::any_of(formats.begin(), formats.end(),
                     [format](const auto& entry) { return entry.first == format; });
}

std::unique_ptr<ClipboardBlock> MemoryClipboard::PrepareBlock(
    const std::vector<std::uint8_t>& bytes) {
  return std::make_unique<MemoryBlock>(bytes);
}

bool MemoryClipboard::Open(void* window, std::uint32_t& error) {
  std::lock_guard lock(mutex);
  if (open) {
    error = kErrorAccessDenied;
    return false;
  }
  open = true;
  ++opens;
  openerThread = std::this_thread::get_id();
  openedBy = window;
  changedWhileOpen = false;
  return true;
}

std::size_t MemoryClipboard::OpensForTesting() {
  std::lock_guard lock(mutex);
  return opens;
}

void MemoryClipboard::SetListenerWake(void* window, std::function<void()> wake) {
  std::lock_guard lock(mutex);
  if (wake) {
    listenerWakes[window] = std::move(wake);
  } else {
    listenerWakes.erase(window);
  }
}

void MemoryClipboard::Close() {
  std::vector<void*> notified;
  UpdateDelivery deliver;
  std::vector<std::function<void()>> wakes;
  {
    std::lock_guard lock(mutex);
    if (!OpenedByThisThread()) return;
    open = false;
    openedBy = nullptr;
    if (!changedWhileOpen) return;
    for (void* window : listeners) {
      const auto wake = listenerWakes.find(window);
      if (wake != listenerWakes.end()) wakes.push_back(wake->second);
    }
    if (deliverUpdate) {
      notified = listeners;
      deliver = deliverUpdate;
    }
  }
  for (void* window : notified) deliver(window);
  for (const std::function<void()>& wake : wakes) wake();
}

ClipboardFormat MemoryClipboard::NextFormat(ClipboardFormat format) {
  std::lock_guard lock(mutex);
  if (!OpenedByThisThread() || formats.empty()) return 0;
  if (format == 0) return formats.front().first;
  for (std::size_t i = 0; i + 1 < formats.size(); ++i) {
    if (formats[i].first == format) return formats[i + 1].first;
  }
  return 0;
}

void* MemoryClipboard::Owner() {
  std::lock_guard lock(mutex);
  return owner;
}

std::optional<std::vector<std::uint8_t>> MemoryClipboard::CopyData(ClipboardFormat format,
                                                                   std::size_t maxBytes) {
  std::lock_guard lock(mutex);
  if (!OpenedByThisThread()) return std::nullopt;
  for (const auto& [id, bytes] : formats) {
    if (id != format) continue;
    if (bytes.empty() || bytes.size() > maxBytes) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

std::optional<std::size_t> MemoryClipboard::DataSize(ClipboardFormat format) {
  std::lock_guard lock(mutex);
  if (!OpenedByThisThread()) return std::nullopt;
  for (const auto& [id, bytes] : formats) {
    if (id == format) return bytes.size();
  }
  return std::nullopt;
}

bool MemoryClipboard::Empty(std::uint32_t& error) {
  std::lock_guard lock(mutex);
  if (!OpenedByThisThread()) {
    error = kErrorClipboardNotOpen;
    return false;
  }
  formats.clear();
  owner = openedBy;
  ++sequence;
  changedWhileOpen = true;
  return true;
}

bool MemoryClipboard::SetData(ClipboardFormat format, std::unique_ptr<ClipboardBlock>& block,
                              std::uint32_t& error) {
  std::lock_guard lock(mutex);
  if (!OpenedByThisThread()) {
    error = kErrorClipboardNotOpen;
    return false;
  }
  if (failNextSetData && failNextSetData->first == format) {
    error = failNextSetData->second;
    failNextSetData.reset();
    return false;
  }
  // Every block handed here was made by PrepareBlock above.
  std::vector<std::uint8_t> bytes = std::move(static_cast<MemoryBlock&>(*block).bytes);
  block.reset();
  const auto existing = std::find_if(formats.begin(), formats.end(),
                                     [format](const auto& entry) { return entry.first == format; });
  if (existing != formats.end()) {
    existing->second = std::move(bytes);
  } else {
    formats.emplace_back(format, std::move(bytes));
  }
  ++sequence;
  changedWhileOpen = true;
  return true;
}

std::shared_ptr<MemoryClipboard> ProcessMemoryClipboard() {
  static const std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
  return clipboard;
}

}  // namespace Quillbay::Components
