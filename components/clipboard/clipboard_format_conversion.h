#pragma once
// The byte-level rules between payloads and the blocks of the Windows clipboard formats:
// CF_UNICODETEXT (UTF-16 with a terminator), "Rich Text Format" and "HTML Format" (the CF_HTML
// header with its offsets). Pure functions on both builds: the clipboard access copies a
// block out (as large as GlobalSize reports it) and hands it here, or writes what these build.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "components/clipboard/clipboard_packet.h"

namespace Quillbay::Components {

// The largest blocks copied out of the clipboard, in bytes, terminator included.
inline constexpr std::size_t kMaxUnicodeTextBlockBytes = 0x1FFFFF0;  // 0xFFFFF8 UTF-16 units.
inline constexpr std::size_t kMaxRtfBlockBytes = 0x4000001;
inline constexpr std::size_t kMaxHtmlBlockBytes = 0x4001000;

// A CF_UNICODETEXT block as a text payload (source session 0, sequence 0). The text ends at
// the first NUL unit; a block without one, an unpaired surrogate or more than 0xFFFFF7 bytes of
// UTF-8 give none. An odd last byte cannot belong to a unit and is ignored.
std::optional<ClipboardPacket::Payload> TextPayloadFromBlock(
    const std::vector<std::uint8_t>& block);

// A valid text payload as a CF_UNICODETEXT block: UTF-16 (little-endian) and one NUL unit.
std::optional<std::vector<std::uint8_t>> BlockFromTextPayload(
    const ClipboardPacket::Payload& payload);

// A "Rich Text Format" (kind kRtf) or "HTML Format" (kind kHtml) block as a payload. The content
// ends at the first NUL byte, the terminator: whatever follows it is slack of the allocation.
// HTML that starts with a CF_HTML header is cut to [StartHTML, EndHTML) when those offsets are
// sound, and kept whole otherwise. None when the result is not a valid payload.
std::optional<ClipboardPacket::Payload> RichPayloadFromBlock(
    ClipboardPacket::Kind kind, const std::vector<std::uint8_t>& block);

// A valid HTML payload as an "HTML Format" block: the 105-byte CF_HTML header, the body (the
// document itself, or a fragment wrapped in <html><body> and fragment markers) and one NUL.
std::optional<std::vector<std::uint8_t>> HtmlBlockFromPayload(
    const ClipboardPacket::Payload& payload);

}  // namespace Quillbay::Components
