#pragma once
// The image work of the clipboard access that needs no clipboard: turning the image blocks
// copied out of the clipboard into the PNG payload sent to the peers, and a peer's image
// (kind DIB or PNG) into the CF_DIBV5 block that is set. Each direction decodes once and
// encodes once. Pure, never throws for bad input, never logs: the clipboard's owner thread
// copies and sets the blocks, and a worker does this in between.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "components/clipboard/clipboard_packet.h"
#include "components/clipboard/system_clipboard.h"

namespace Quillbay::Components {

// One image format's block as copied from the clipboard, and how it decodes.
struct ClipboardImageBlock {
  enum class Decoding { kPng, kDib, kOther };
  ClipboardFormat format = 0;
  Decoding decoding = Decoding::kOther;
  std::vector<std::uint8_t> bytes;
};

// The first block, in the order given, that decodes and encodes as PNG, as a kind-5 payload
// (session 0, sequence 0); none when none does. A PNG is decoded and encoded again, never
// passed through.
std::optional<ClipboardPacket::Payload> PngPayloadFromImageBlocks(
    const std::vector<ClipboardImageBlock>& blocks);

// A peer's image made ready for the clipboard: the CF_DIBV5 block, and the PNG payload that a
// later Read of that block returns (worked out from the decoded pixels: the block holds them
// unchanged, so decoding it again would give the same image).
struct PreparedClipboardImage {
  std::vector<std::uint8_t> dibV5;
  ClipboardPacket::Payload readBack;
  // The dibV5 bytes already in memory the clipboard can take (ClipboardAccess::PrepareImage);
  // null when the write is to make it.
  std::unique_ptr<ClipboardBlock> block;
};

// None when the payload is not an image, is not a valid payload (the DIB and PNG checks), does
// not decode, or its read-back does not encode.
std::optional<PreparedClipboardImage> PrepareClipboardImage(const ClipboardPacket::Payload& image);

}  // namespace Quillbay::Components
