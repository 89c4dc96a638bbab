#pragma once
// A SystemClipboard over a MemoryClipboard whose sequence number a test can move: by hand, or
// as Wine moves it (two more at every CloseClipboard after a change). Lets the tests show
// changes that a single-threaded memory clipboard cannot make on its own.

#include <functional>
#include <memory>

#include "components/clipboard/memory_clipboard.h"

namespace Quillbay::Testing {

class ScriptedClipboard final : public Components::SystemClipboard {
 public:
  explicit ScriptedClipboard(std::shared_ptr<Components::MemoryClipboard> inner)
      : inner(std::move(inner)) {}

  void BumpSequence(std::uint32_t by) { extra += by; }
  bool closeBumpsSequence = false;      // Wine: +2 at CloseClipboard after a change.
  std::function<void()> afterCopyData;  // Runs after every CopyData.
  bool refuseListeners = false;         // AddListener fails, as for a window it refuses.

  bool AddListener(void* window) override { return !refuseListeners && inner->AddListener(window); }
  void RemoveListener(void* window) override { inner->RemoveListener(window); }
  std::uint32_t SequenceNumber() override { return inner->SequenceNumber() + extra; }
  Components::ClipboardFormat RegisterFormat(const std::string& name) override {
    return inner->RegisterFormat(name);
  }
  bool IsFormatAvailable(Components::ClipboardFormat format) override {
    return inner->IsFormatAvailable(format);
  }
  std::unique_ptr<Components::ClipboardBlock> PrepareBlock(
      const std::vector<std::uint8_t>& bytes) override {
    return inner->PrepareBlock(bytes);
  }
  bool Open(void* window, std::uint32_t& error) override {
    changed = false;
    return inner->Open(window, error);
  }
  void Close() override {
    inner->Close();
    if (closeBumpsSequence && changed) extra += 2;
    changed = false;
  }
  Components::ClipboardFormat NextFormat(Components::ClipboardFormat format) override {
    return inner->NextFormat(format);
  }
  void* Owner() override { return inner->Owner(); }
  std::optional<std::vector<std::uint8_t>> CopyData(Components::ClipboardFormat format,
                                                    std::size_t maxBytes) override {
    std::optional<std::vector<std::uint8_t>> data = inner->CopyData(format, maxBytes);
    if (afterCopyData) afterCopyData();
    return data;
  }
  std::optional<std::size_t> DataSize(Components::ClipboardFormat format) override {
    return inner->DataSize(format);
  }
  bool Empty(std::uint32_t& error) override {
    const bool emptied = inner->Empty(error);
    changed = changed || emptied;
    return emptied;
  }
  bool SetData(Components::ClipboardFormat format,
               std::unique_ptr<Components::ClipboardBlock>& block, std::uint32_t& error) override {
    const bool set = inner->SetData(format, block, error);
    changed = changed || set;
    return set;
  }

 private:
  const std::shared_ptr<Components::MemoryClipboard> inner;
  std::uint32_t extra = 0;
  bool changed = false;
};

}  // namespace Quillbay::Testing
