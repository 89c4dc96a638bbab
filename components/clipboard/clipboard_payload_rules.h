#pragma once
// The content rules of a clipboard item, applied by every producer and consumer of one: the
// clipboard reader and writer, the outgoing queue and the "CLIP" decoder. All pure.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/clipboard/clipboard_packet.h"

namespace Quillbay::Components {

// Data limits of one item. The general limit keeps a whole "CLIP" frame within the session's
// frame limit (data + 5-byte CLIP header + 8-byte frame header).
inline constexpr std::size_t kMaxClipboardDataBytes = 0x8000000;
inline constexpr std::size_t kMaxClipboardTextBytes = 0xFFFFF7;
inline constexpr std::size_t kMaxClipboardMarkupBytes = 0x4000000;  // RTF and HTML.

bool IsValidPayload(const ClipboardPacket::Payload& payload);

// No NUL byte, and empty or strictly well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool IsValidUtf8Text(const std::vector<std::uint8_t>& data);

// A DIB block: BITMAPINFOHEADER, BITMAPV4HEADER or BITMAPV5HEADER, palette or masks, then
// pixels that fit in the block; at most 0x4000000 pixels; no colour profile.
bool IsValidDib(const std::vector<std::uint8_t>& data);

// A single-image PNG: signature, IHDR first, every chunk's CRC right, at least one IDAT, an
// empty IEND as the very last bytes; at most 0x4000000 pixels; no animation.
bool IsValidPng(const std::vector<std::uint8_t>& data);

}  // namespace Quillbay::Components
