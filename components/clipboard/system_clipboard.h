#pragma once
// The system clipboard as the clipboard access uses it: the few USER32 operations it needs, with
// formats numbered as Windows numbers them. Windows: USER32 itself (system_clipboard_win.cpp).
// Host build: one in-memory clipboard for the whole process (memory_clipboard.h).
//
// As on Windows, one opener holds the clipboard at a time; the operations marked "open" need
// the caller to hold it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quillbay::Components {

using ClipboardFormat = std::uint32_t;
inline constexpr ClipboardFormat kClipboardTiff = 6;          // CF_TIFF
inline constexpr ClipboardFormat kClipboardDib = 8;           // CF_DIB
inline constexpr ClipboardFormat kClipboardUnicodeText = 13;  // CF_UNICODETEXT
inline constexpr ClipboardFormat kClipboardFileList = 15;     // CF_HDROP
inline constexpr ClipboardFormat kClipboardDibV5 = 17;        // CF_DIBV5

// Memory made ready for the clipboard before it is opened (a moveable global block on Windows).
// Freed with this object unless SetData handed it to the clipboard.
class ClipboardBlock {
 public:
  virtual ~ClipboardBlock() = default;
  // Every byte of the block, as many as the system reports (GlobalSize), which may be more
  // than were written into it.
  virtual std::vector<std::uint8_t> Contents() const = 0;
};

class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;

  // Registers `window` for a notification after every change (WM_CLIPBOARDUPDATE), or removes it.
  virtual bool AddListener(void* window) = 0;
  virtual void RemoveListener(void* window) = 0;
  virtual std::uint32_t SequenceNumber() = 0;
  // The id of a named format, the same for every caller; 0 when it cannot be registered.
  virtual ClipboardFormat RegisterFormat(const std::string& name) = 0;
  virtual bool IsFormatAvailable(ClipboardFormat format) = 0;
  // None when `bytes` cannot be placed in memory the clipboard can take.
  virtual std::unique_ptr<ClipboardBlock> PrepareBlock(const std::vector<std::uint8_t>& bytes) = 0;

  // False, with the system's error code, while another opener holds the clipboard. `window`
  // may be null; a window that then empties the clipboard becomes its owner.
  virtual bool Open(void* window, std::uint32_t& error) = 0;
  virtual void Close() = 0;  // Open.
  // Open. The format after `format` (0: the first) in the clipboard's order; 0 after the last.
  virtual ClipboardFormat NextFormat(ClipboardFormat format) = 0;
  virtual void* Owner() = 0;  // Open.
  // Open. A copy of the format's whole block; none when the format is absent, its block is
  // empty or larger than `maxBytes`.
  virtual std::optional<std::vector<std::uint8_t>> CopyData(ClipboardFormat format,
                                                            std::size_t maxBytes) = 0;
  // Open. The size of the format's block as the system reports it (GlobalSize), so that a
  // block can be judged before it is copied; none when the format has no data.
  virtual std::optional<std::size_t> DataSize(ClipboardFormat format) = 0;
  virtual bool Empty(std::uint32_t& error) = 0;  // Open.
  // Open. On success the clipboard takes the block and `block` becomes null; on failure the
  // block stays with the caller and `error` holds the system's code.
  virtual bool SetData(ClipboardFormat format, std::unique_ptr<ClipboardBlock>& block,
                       std::uint32_t& error) = 0;
};

// Closes the clipboard on every way out of a read or write once it was opened.
class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(SystemClipboard& clipboard) : clipboard(clipboard) {}
  ~OpenClipboardScope() { clipboard.Close(); }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;

 private:
  SystemClipboard& clipboard;
};

// The clipboard of this user session: USER32 on Windows, the process's in-memory clipboard on
// the host build.
std::shared_ptr<SystemClipboard> DefaultSystemClipboard();

}  // namespace Quillbay::Components
