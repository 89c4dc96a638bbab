#pragma once
// The peer console's hands on the local clipboard: it copies as another program would (one
// copy of a few formats, from a window of its own) and reads what a copy would send to the
// peers. Over the SystemClipboard seam: USER32 on Windows, the process's in-memory clipboard
// on the host build. Any thread; the clipboard itself lets one opener in at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "components/clipboard/system_clipboard.h"
#include "ui/console/peer_console_command.h"

namespace Quillbay::UI {

struct CopiedFormat {
  Components::ClipboardFormat format = 0;
  std::vector<std::uint8_t> block;
};

// The formats a program sets for one copy of `kind` with `data`: for a text, the Unicode
// text; for HTML or RTF, "HTML Format" (the text as a fragment) or "Rich Text Format", then
// the same text as Unicode text; for PNG, the "PNG" format with the file's bytes; for DIB,
// CF_DIB with the bitmap of a .bmp file (its 14-byte file header dropped) or a bare DIB. None,
// with the reason, for a text that is not valid UTF-8 (or holds NUL), or an image that is not
// a valid PNG or DIB (a program would not copy what no reader takes).
std::optional<std::vector<CopiedFormat>> FormatsForCopy(CopyKind kind,
                                                        const std::vector<std::uint8_t>& data,
                                                        Components::SystemClipboard& clipboard,
                                                        std::string& error);

// The formats Explorer sets for a copy (`cut` false) or a cut of `paths` (full paths): CF_HDROP
// with the list, and "Preferred DropEffect" with copy-or-link (5) or move (2).
std::vector<CopiedFormat> FormatsForFileList(const std::vector<std::wstring>& paths, bool cut,
                                             Components::SystemClipboard& clipboard);

// Empties the clipboard from `window` and sets `formats` as one copy. While another opener
// holds the clipboard it tries again, for about a second, as a program would. False with the
// reason.
bool CopyAsAnotherProgram(Components::SystemClipboard& clipboard, void* window,
                          const std::vector<CopiedFormat>& formats, std::string& error);

// What the clipboard holds as a copy would send it: the item and its plain-text companion,
// both none when nothing would be sent (nothing that converts, files, excluded content).
struct ClipboardContent {
  std::optional<Components::ClipboardPacket::Payload> primary;
  std::optional<Components::ClipboardPacket::Payload> plain;
};
ClipboardContent ReadClipboardContent(std::shared_ptr<Components::SystemClipboard> clipboard);

}  // namespace Quillbay::UI
