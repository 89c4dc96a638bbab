#pragma once
// The system's one door to the local clipboard: listens for changes on a window, reads the
// clipboard into a payload (with a plain-text companion for rich text and HTML), writes a
// payload received from a peer only while the clipboard is unchanged since a given sequence
// number, and recognises what it wrote itself. Used by the thread that owns the listening
// window; nothing here throws for clipboard failures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_image_preparation.h"
#include "components/clipboard/clipboard_packet.h"
#include "components/clipboard/system_clipboard.h"

namespace Quillbay::Components {

class ClipboardAccess {
 public:
  static constexpr std::uint8_t kReadOk = 0;
  static constexpr std::uint8_t kReadBusy = 1;     // The clipboard could not be opened.
  static constexpr std::uint8_t kReadChanged = 2;  // It changed while being read.
  static constexpr std::uint8_t kReadNothing = 3;  // Excluded, files, or nothing that converts.
  // Only from ReadLeavingImage: an image whose blocks were copied, not yet converted.
  static constexpr std::uint8_t kReadImage = 4;

  static constexpr std::uint8_t kWriteOk = 0;
  static constexpr std::uint8_t kWriteBusy = 1;         // The clipboard could not be opened.
  static constexpr std::uint8_t kWriteNewerLocal = 2;   // Changed since the expected sequence.
  static constexpr std::uint8_t kWriteUnsupported = 3;  // Invalid payload; nothing touched.
  static constexpr std::uint8_t kWriteFailed = 4;       // Memory, emptying or setting failed.

  virtual ~ClipboardAccess() = default;

  // Moves the listener to `window` (forgetting what was written); false for a null window or
  // a refused registration, which leaves no listener.
  virtual bool Start(void* window) = 0;
  virtual void Stop() = 0;
  virtual std::uint32_t SequenceNumber() = 0;
  // Whether the last Read found exactly what this instance last wrote, under its window.
  virtual bool IsOwnContent() = 0;
  // The diagnostic of the last Write ("operation=... winError=..."), empty when it had none.
  virtual std::string LastWriteError() = 0;
  // `plain` is always reset; `primary` is set only with kReadOk; `sequence` receives the
  // sequence number once the clipboard is open (untouched when it cannot be opened).
  virtual std::uint8_t Read(ClipboardPacket::Payload& primary,
                            std::optional<ClipboardPacket::Payload>& plain,
                            std::uint32_t& sequence) = 0;
  // Read, except that an image is only copied out: its candidate blocks, in the order tried,
  // up to the first that looks decodable (a DIB's header, a PNG's signature), go to
  // `imageBlocks` with kReadImage, for PngPayloadFromImageBlocks away from this thread.
  // IsOwnContent then tells whether the first block is the CF_DIBV5 this instance last wrote.
  virtual std::uint8_t ReadLeavingImage(ClipboardPacket::Payload& primary,
                                        std::optional<ClipboardPacket::Payload>& plain,
                                        std::uint32_t& sequence,
                                        std::vector<ClipboardImageBlock>& imageBlocks) = 0;
  // Writes `primary` (and `plain`, a text companion, first) unless the sequence number is no
  // longer `expectedSequence`. `newSequence` receives the sequence number after a write that
  // emptied the clipboard and is left alone otherwise. An image primary uses `image` when given
  // (PrepareClipboardImage of it, made beforehand; none: refused), whose contents the write may
  // take, and is converted here when not.
  // Any thread, beside the owner's calls: PrepareClipboardImage of `image`, with its block
  // made ready for the clipboard too, so that a Write of it only sets it.
  virtual std::optional<PreparedClipboardImage> PrepareImage(
      const ClipboardPacket::Payload& image) = 0;
  virtual std::uint8_t Write(const ClipboardPacket::Payload& primary,
                             const ClipboardPacket::Payload* plain, std::uint32_t expectedSequence,
                             std::uint32_t* newSequence,
                             std::optional<PreparedClipboardImage>* image) = 0;
  std::uint8_t Write(const ClipboardPacket::Payload& primary, const ClipboardPacket::Payload* plain,
                     std::uint32_t expectedSequence, std::uint32_t* newSequence) {
    return Write(primary, plain, expectedSequence, newSequence, nullptr);
  }
};

// An access over the session's clipboard (DefaultSystemClipboard), with nothing remembered.
std::unique_ptr<ClipboardAccess> CreateWindowsClipboardAccess();

// The same access over another clipboard, such as a MemoryClipboard.
std::unique_ptr<ClipboardAccess> CreateClipboardAccess(std::shared_ptr<SystemClipboard> clipboard);

}  // namespace Quillbay::Components
