// Windows: the USER32 clipboard with moveable global memory blocks, which is what
// SetClipboardData takes and GetClipboardData returns.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "components/clipboard/system_clipboard.h"
#include "network/base/text_encoding.h"

namespace Quillbay::Components {
namespace {

std::optional<std::vector<std::uint8_t>> CopyGlobal(HGLOBAL handle, std::size_t maxBytes) {
  if (handle == nullptr) return std::nullopt;
  const SIZE_T size = GlobalSize(handle);
  if (size == 0 || size > maxBytes) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(handle));
  if (bytes == nullptr) return std::nullopt;
  std::vector<std::uint8_t> copy(bytes, bytes + size);
  GlobalUnlock(handle);
  return copy;
}

class GlobalBlock final : public ClipboardBlock {
 public:
  explicit GlobalBlock(HGLOBAL handle) : handle(handle) {}
  ~GlobalBlock() override {
    if (handle != nullptr) GlobalFree(handle);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;

  std::vector<std::uint8_t> Contents() const override {
    return CopyGlobal(handle, SIZE_MAX).value_or(std::vector<std::uint8_t>{});
  }
  HGLOBAL Handle() const { return handle; }
  void ReleaseToSystem() { handle = nullptr; }

 private:
  HGLOBAL handle;
};

class Win32Clipboard final : public SystemClipboard {
 public:
  bool AddListener(void* window) override {
    return AddClipboardFormatListener(static_cast<HWND>(window)) != FALSE;
  }
  void RemoveListener(void* window) override {
    RemoveClipboardFormatListener(static_cast<HWND>(window));
  }
  std::uint32_t SequenceNumber() override { return GetClipboardSequenceNumber(); }
  ClipboardFormat RegisterFormat(const std::string& name) override {
    return RegisterClipboardFormatW(Utf8ToWide(name).c_str());
  }
  bool IsFormatAvailable(ClipboardFormat format) override {
    return IsClipboardFormatAvailable(format) != FALSE;
  }

  std::unique_ptr<ClipboardBlock> PrepareBlock(const std::vector<std::uint8_t>& bytes) override {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (handle == nullptr) return nullptr;
    auto block = std::make_unique<GlobalBlock>(handle);
    void* memory = GlobalLock(handle);
    if (memory == nullptr) return nullptr;
    if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
    GlobalUnlock(handle);
    return block;
  }

  bool Open(void* window, std::uint32_t& error) override {
    if (OpenClipboard(static_cast<HWND>(window))) return true;
    error = GetLastError();
    return false;
  }
  void Close() override { CloseClipboard(); }
  ClipboardFormat NextFormat(ClipboardFormat format) override {
    return EnumClipboardFormats(format);
  }
  void* Owner() override { return GetClipboardOwner(); }
  std::optional<std::vector<std::uint8_t>> CopyData(ClipboardFormat format,
                                                    std::size_t maxBytes) override {
    return CopyGlobal(GetClipboardData(format), maxBytes);
  }
  std::optional<std::size_t> DataSize(ClipboardFormat format) override {
    const HANDLE handle = GetClipboardData(format);
    if (handle == nullptr) return std::nullopt;
    return std::size_t{GlobalSize(handle)};
  }
  bool Empty(std::uint32_t& error) override {
    if (EmptyClipboard()) return true;
    error = GetLastError();
    return false;
  }
  bool SetData(ClipboardFormat format, std::unique_ptr<ClipboardBlock>& block,
               std::uint32_t& error) override {
    // Every block handed here was made by PrepareBlock above.
    auto& global = static_cast<GlobalBlock&>(*block);
    if (SetClipboardData(format, global.Handle()) == nullptr) {
      error = GetLastError();
      return false;
    }
    global.ReleaseToSystem();
    block.reset();
    return true;
  }
};

}  // namespace

std::shared_ptr<SystemClipboard> DefaultSystemClipboard() {
  static const std::shared_ptr<SystemClipboard> clipboard = std::make_shared<Win32Clipboard>();
  return clipboard;
}

}  // namespace Quillbay::Components
