#include "components/clipboard/clipboard_image_preparation.h"

#include <utility>

#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/image_conversion.h"

namespace Quillbay::Components {

using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

std::optional<Payload> PngPayloadFromImageBlocks(const std::vector<ClipboardImageBlock>& blocks) {
  for (const ClipboardImageBlock& block : blocks) {
    using Decoding = ClipboardImageBlock::Decoding;
    const std::optional<BgraImage> image =
        block.decoding == Decoding::kDib
            ? DibToBgra(block.bytes)
            : DecodeImageToBgra(block.bytes, block.decoding == Decoding::kPng);
    if (!image) continue;
    std::optional<std::vector<std::uint8_t>> png = EncodeBgraToPng(*image);
    if (!png) continue;
    return Payload{Kind::kPng, std::move(*png), 0, 0};
  }
  return std::nullopt;
}

std::optional<PreparedClipboardImage> PrepareClipboardImage(const Payload& image) {
  // The payload checks of a DIB and a PNG are the first steps of their decoding below.
  if ((image.kind != Kind::kDib && image.kind != Kind::kPng) ||
      image.data.size() > kMaxClipboardDataBytes) {
    return std::nullopt;
  }
  const std::optional<BgraImage> pixels =
      image.kind == Kind::kDib ? DibToBgra(image.data) : DecodeImageToBgra(image.data, true);
  if (!pixels) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> dib = BgraToDibV5(*pixels);
  if (!dib) return std::nullopt;
  // A Read finds the CF_DIBV5 and sends its pixels as PNG; BgraToDibV5 keeps them as they are.
  std::optional<std::vector<std::uint8_t>> png = EncodeBgraToPng(*pixels);
  if (!png) return std::nullopt;
  return PreparedClipboardImage{std::move(*dib), Payload{Kind::kPng, std::move(*png), 0, 0},
                                nullptr};
}

}  // namespace Quillbay::Components
