// The clipboard access by the rules of the Windows clipboard, written once over SystemClipboard:
// on Windows over USER32, on the host build over the in-memory clipboard.
#include "components/clipboard/clipboard_access.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/clipboard_payload_rules.h"
#include "components/clipboard/clipboard_privacy.h"
#include "components/images/bgra_image.h"
#include "network/log/log.h"

namespace Quillbay::Components {
namespace {

using Kind = ClipboardPacket::Kind;
using Payload = ClipboardPacket::Payload;

constexpr const char* kLogTag = "Clipboard";
constexpr std::size_t kMaxDibBlockBytes = 0x1000047C;  // The largest block IsValidDib accepts.

// A look at a copied image block that costs nothing next to copying it: a DIB's header and
// sizes, a PNG's signature; any other format is left to its decoder.
bool LooksDecodable(const ClipboardImageBlock& block) {
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  switch (block.decoding) {
    case ClipboardImageBlock::Decoding::kDib:
      return IsValidDib(block.bytes);
    case ClipboardImageBlock::Decoding::kPng:
      return block.bytes.size() > sizeof kPngSignature &&
             std::equal(std::begin(kPngSignature), std::end(kPngSignature), block.bytes.begin());
    default:
      return true;
  }
}

// What a later Read is expected to return: the kind and the bytes, wherever they came from.
bool SameContent(const Payload& a, const Payload& b) {
  return a.kind == b.kind && a.data == b.data;
}

bool SameCompanion(const std::optional<Payload>& a, const std::optional<Payload>& b) {
  return a.has_value() == b.has_value() && (!a || SameContent(*a, *b));
}

// The bytes and format to set for a primary payload, and what reading them back gives.
struct PreparedPrimary {
  ClipboardFormat format = 0;
  std::vector<std::uint8_t> bytes;
  std::optional<Payload> readBack;        // Known ahead for text and images; for RTF and HTML it
                                          // comes from the prepared block itself.
  std::unique_ptr<ClipboardBlock> block;  // Made ahead for a prepared image.
};

class WindowsClipboardAccess final : public ClipboardAccess {
 public:
  explicit WindowsClipboardAccess(std::shared_ptr<SystemClipboard> clipboard)
      : clipboard(std::move(clipboard)) {}
  ~WindowsClipboardAccess() override { Stop(); }
  WindowsClipboardAccess(const WindowsClipboardAccess&) = delete;
  WindowsClipboardAccess& operator=(const WindowsClipboardAccess&) = delete;

  bool Start(void* newWindow) override {
    Stop();
    if (newWindow == nullptr || !clipboard->AddListener(newWindow)) return false;
    window = newWindow;
    return true;
  }

  void Stop() override {
    if (window != nullptr) clipboard->RemoveListener(window);
    window = nullptr;
    lastWrittenPrimary.reset();
    lastWrittenPlain.reset();
    lastWrittenImage.clear();
  }

  std::uint32_t SequenceNumber() override { return clipboard->SequenceNumber(); }
  bool IsOwnContent() override { return ownContent; }
  std::string LastWriteError() override { return lastWriteError; }

  std::uint8_t Read(Payload& primary, std::optional<Payload>& plain,
                    std::uint32_t& sequence) override {
    return ReadContent(primary, plain, sequence, nullptr);
  }

  std::uint8_t ReadLeavingImage(Payload& primary, std::optional<Payload>& plain,
                                std::uint32_t& sequence,
                                std::vector<ClipboardImageBlock>& imageBlocks) override {
    imageBlocks.clear();
    return ReadContent(primary, plain, sequence, &imageBlocks);
  }

  std::optional<PreparedClipboardImage> PrepareImage(const Payload& image) override {
    std::optional<PreparedClipboardImage> prepared = PrepareClipboardImage(image);
    if (prepared) prepared->block = clipboard->PrepareBlock(prepared->dibV5);
    return prepared;  // Without a block the write makes it.
  }

  using ClipboardAccess::Write;
  std::uint8_t Write(const Payload& primary, const Payload* plain, std::uint32_t expectedSequence,
                     std::uint32_t* newSequence,
                     std::optional<PreparedClipboardImage>* image) override {
    lastWriteError.clear();
    // A prepared image was checked where it was prepared.
    const bool preparedImage =
        image != nullptr && (primary.kind == Kind::kDib || primary.kind == Kind::kPng);
    if (!preparedImage && !IsValidPayload(primary)) return kWriteUnsupported;
    std::optional<PreparedPrimary> prepared = PreparePrimary(primary, image);
    if (!prepared || prepared->format == 0) return kWriteUnsupported;

    std::unique_ptr<ClipboardBlock> primaryBlock =
        prepared->block ? std::move(prepared->block) : clipboard->PrepareBlock(prepared->bytes);
    if (!primaryBlock) {
      lastWriteError = "operation=prepare_primary_memory";
      return kWriteFailed;
    }
    if (!prepared->readBack) {
      // Read the rich format back from the block itself, slack and all, as a Read will.
      const Kind kind = primary.kind;
      prepared->readBack = RichPayloadFromBlock(kind, primaryBlock->Contents());
      if (!prepared->readBack) return kWriteUnsupported;
    }

    std::unique_ptr<ClipboardBlock> companionBlock;
    std::optional<Payload> expectedCompanion;
    if (plain != nullptr && plain->kind == Kind::kText) {
      if (std::optional<std::vector<std::uint8_t>> units = BlockFromTextPayload(*plain)) {
        companionBlock = clipboard->PrepareBlock(*units);
        if (!companionBlock) {
          lastWriteError = "operation=prepare_fallback_memory";
          return kWriteFailed;
        }
        expectedCompanion = *plain;
      }
    }

    std::uint32_t error = 0;
    if (!clipboard->Open(window, error)) {
      lastWriteError = "operation=OpenClipboard winError=" + std::to_string(error);
      if (image != nullptr && *image && prepared->format == kClipboardDibV5) {
        // The write stays pending and is tried again with the same prepared image.
        **image = {std::move(prepared->bytes), std::move(*prepared->readBack),
                   std::move(primaryBlock)};
      }
      return kWriteBusy;
    }
    const OpenClipboardScope scope(*clipboard);
    if (clipboard->SequenceNumber() != expectedSequence) return kWriteNewerLocal;
    if (!clipboard->Empty(error)) {
      lastWriteError = "operation=EmptyClipboard winError=" + std::to_string(error);
      return kWriteFailed;
    }
    lastWrittenPrimary.reset();
    lastWrittenPlain.reset();
    lastWrittenImage.clear();

    const bool companionAttempted = companionBlock != nullptr;
    bool companionWritten = false;
    std::uint32_t companionError = 0;
    if (companionAttempted) {
      companionWritten = clipboard->SetData(kClipboardUnicodeText, companionBlock, companionError);
      if (!companionWritten) expectedCompanion.reset();
    }
    std::uint32_t primaryError = 0;
    const bool primaryWritten = clipboard->SetData(prepared->format, primaryBlock, primaryError);
    if (primaryWritten) {
      lastWrittenPrimary = std::move(prepared->readBack);
      lastWrittenPlain = std::move(expectedCompanion);
      if (prepared->format == kClipboardDibV5) lastWrittenImage = std::move(prepared->bytes);
    } else if (companionWritten) {
      lastWrittenPrimary = std::move(expectedCompanion);  // A Read finds only that text.
    }
    if (newSequence != nullptr) *newSequence = clipboard->SequenceNumber();

    lastWriteError = "operation=SetClipboardData osFormat=" + std::to_string(prepared->format) +
                     " primaryWritten=" + (primaryWritten ? "1" : "0") +
                     " winError=" + std::to_string(primaryWritten ? 0 : primaryError) +
                     " fallbackWritten=" + (companionWritten ? "1" : "0") +
                     " fallbackWinError=" + std::to_string(companionError);
    if (companionAttempted && !companionWritten) {
      Network::Log(kLogTag, "plain fallback write failed " + lastWriteError, Network::kLogError);
    }
    return primaryWritten ? kWriteOk : kWriteFailed;
  }

 private:
  // Read, and with `leftImage` ReadLeavingImage.
  std::uint8_t ReadContent(Payload& primary, std::optional<Payload>& plain, std::uint32_t& sequence,
                           std::vector<ClipboardImageBlock>* leftImage) {
    ownContent = false;
    plain.reset();
    std::uint32_t error = 0;
    if (!clipboard->Open(window, error)) return kReadBusy;
    const OpenClipboardScope scope(*clipboard);
    sequence = clipboard->SequenceNumber();

    std::optional<Payload> found;
    const std::uint8_t status = SelectContent(sequence, found, plain, leftImage);
    if (status == kReadOk) primary = std::move(*found);

    const bool windowOwns = clipboard->Owner() == window;
    const bool content = status == kReadOk || status == kReadImage;
    if (content && clipboard->SequenceNumber() == sequence) {
      ownContent = window != nullptr && windowOwns && lastWrittenPrimary &&
                   (status == kReadOk ? SameContent(*lastWrittenPrimary, primary)
                                      : IsLastWrittenImage(leftImage->front())) &&
                   SameCompanion(plain, lastWrittenPlain);
    }
    if (!windowOwns || (content && !ownContent)) {
      lastWrittenPrimary.reset();
      lastWrittenPlain.reset();
      lastWrittenImage.clear();
    }
    return status;
  }

  // The block this instance set, perhaps with slack after it, as the clipboard gives it back:
  // its pixels are those of the payload remembered as written.
  bool IsLastWrittenImage(const ClipboardImageBlock& block) const {
    return !lastWrittenImage.empty() && block.format == kClipboardDibV5 &&
           block.bytes.size() >= lastWrittenImage.size() &&
           std::equal(lastWrittenImage.begin(), lastWrittenImage.end(), block.bytes.begin());
  }

  struct RegisteredFormats {
    ClipboardFormat html = 0;
    ClipboardFormat rtf = 0;
  };

  // Registered on first use and kept: a name always maps to the same id.
  const RegisteredFormats& Formats() {
    if (!formats) {
      formats = RegisteredFormats{clipboard->RegisterFormat("HTML Format"),
                                  clipboard->RegisterFormat("Rich Text Format")};
    }
    return *formats;
  }

  // Picks and converts the content, the clipboard open. A rich format that does not convert
  // counts as absent, so that the text (or an image) beside it is still shared.
  std::uint8_t SelectContent(std::uint32_t sequence, std::optional<Payload>& primary,
                             std::optional<Payload>& plain,
                             std::vector<ClipboardImageBlock>* leftImage) {
    const RegisteredFormats& ids = Formats();
    if (ClipboardPrivacyForbidsSharing(*clipboard)) {
      Network::Log(kLogTag, "sync blocked: privacy exclusion marker or unavailable privacy check");
      return kReadNothing;
    }
    if (clipboard->SequenceNumber() != sequence) return kReadChanged;
    if (clipboard->IsFormatAvailable(kClipboardFileList)) return kReadNothing;

    bool changed = false;
    const auto fetch = [&](ClipboardFormat format, std::size_t maxBytes) {
      std::optional<std::vector<std::uint8_t>> block = clipboard->CopyData(format, maxBytes);
      changed = clipboard->SequenceNumber() != sequence;
      return block;
    };

    std::vector<ClipboardFormat> rich;
    for (ClipboardFormat format = clipboard->NextFormat(0); format != 0;
         format = clipboard->NextFormat(format)) {
      if ((format == ids.rtf || format == ids.html) &&
          std::find(rich.begin(), rich.end(), format) == rich.end()) {
        rich.push_back(format);
      }
    }
    for (const ClipboardFormat format : rich) {
      const bool html = format == ids.html;
      const std::optional<std::vector<std::uint8_t>> block =
          fetch(format, html ? kMaxHtmlBlockBytes : kMaxRtfBlockBytes);
      if (changed) return kReadChanged;
      if (block) primary = RichPayloadFromBlock(html ? Kind::kHtml : Kind::kRtf, *block);
      if (primary) break;
    }

    if (clipboard->IsFormatAvailable(kClipboardUnicodeText)) {
      const std::optional<std::vector<std::uint8_t>> block =
          fetch(kClipboardUnicodeText, kMaxUnicodeTextBlockBytes);
      if (changed) return kReadChanged;
      std::optional<Payload> text = block ? TextPayloadFromBlock(*block) : std::nullopt;
      if (primary) {
        plain = std::move(text);
        return kReadOk;
      }
      primary = std::move(text);
      return primary ? kReadOk : kReadNothing;
    }
    if (primary) return kReadOk;
    return SelectImage(fetch, changed, primary, leftImage);
  }

  // Converts the first candidate that gives a PNG, or with `leftImage` only copies every
  // candidate there.
  template <typename Fetch>
  std::uint8_t SelectImage(const Fetch& fetch, const bool& changed, std::optional<Payload>& primary,
                           std::vector<ClipboardImageBlock>* leftImage) {
    using Decoding = ClipboardImageBlock::Decoding;
    const std::pair<ClipboardFormat, Decoding> candidates[] = {
        {clipboard->RegisterFormat("PNG"), Decoding::kPng},
        {kClipboardDibV5, Decoding::kDib},
        {kClipboardDib, Decoding::kDib},
        {kClipboardTiff, Decoding::kOther},
        {clipboard->RegisterFormat("JFIF"), Decoding::kOther},
        {clipboard->RegisterFormat("JPEG"), Decoding::kOther},
        {clipboard->RegisterFormat("GIF"), Decoding::kOther},
    };
    for (const auto& [format, decoding] : candidates) {
      if (format == 0 || !clipboard->IsFormatAvailable(format)) continue;
      std::optional<std::vector<std::uint8_t>> block =
          fetch(format, decoding == Decoding::kDib ? kMaxDibBlockBytes : kMaxEncodedImageBytes);
      if (changed) return kReadChanged;
      if (!block) continue;
      std::vector<ClipboardImageBlock> one{{format, decoding, std::move(*block)}};
      if (leftImage != nullptr) {
        leftImage->push_back(std::move(one.front()));
        // Each further copy costs this thread (and Windows may have to synthesise it): stop
        // at the first block that a quick look finds decodable.
        if (LooksDecodable(leftImage->back())) break;
        continue;
      }
      primary = PngPayloadFromImageBlocks(one);
      if (primary) return kReadOk;
    }
    return leftImage != nullptr && !leftImage->empty() ? kReadImage : kReadNothing;
  }

  std::optional<PreparedPrimary> PreparePrimary(const Payload& primary,
                                                std::optional<PreparedClipboardImage>* image) {
    PreparedPrimary prepared;
    switch (primary.kind) {
      case Kind::kText: {
        std::optional<std::vector<std::uint8_t>> units = BlockFromTextPayload(primary);
        if (!units) return std::nullopt;
        prepared = {kClipboardUnicodeText, std::move(*units), primary, nullptr};
        break;
      }
      case Kind::kDib:
      case Kind::kPng: {
        std::optional<PreparedClipboardImage> made;
        if (image == nullptr) {
          made = PrepareClipboardImage(primary);
          image = &made;
        }
        if (!*image) return std::nullopt;
        prepared = {kClipboardDibV5, std::move((*image)->dibV5), std::move((*image)->readBack),
                    std::move((*image)->block)};
        break;
      }
      case Kind::kRtf: {
        std::vector<std::uint8_t> bytes = primary.data;
        bytes.push_back(0);
        prepared = {Formats().rtf, std::move(bytes), std::nullopt, nullptr};
        break;
      }
      case Kind::kHtml: {
        std::optional<std::vector<std::uint8_t>> block = HtmlBlockFromPayload(primary);
        if (!block) return std::nullopt;
        prepared = {Formats().html, std::move(*block), std::nullopt, nullptr};
        break;
      }
      default:
        return std::nullopt;
    }
    return prepared;
  }

  const std::shared_ptr<SystemClipboard> clipboard;
  std::optional<RegisteredFormats> formats;

  void* window = nullptr;  // Listens and owns what is written; null while stopped.
  bool ownContent = false;
  std::string lastWriteError;
  std::optional<Payload> lastWrittenPrimary;  // What a Read of the last write returns.
  std::optional<Payload> lastWrittenPlain;    // And its companion.
  // The CF_DIBV5 block of the last write when it was an image: a Read that leaves the image
  // unconverted recognises it by these bytes, as a Read that converts does by the PNG.
  std::vector<std::uint8_t> lastWrittenImage;
};

}  // namespace

std::unique_ptr<ClipboardAccess> CreateWindowsClipboardAccess() {
  return CreateClipboardAccess(DefaultSystemClipboard());
}

std::unique_ptr<ClipboardAccess> CreateClipboardAccess(std::shared_ptr<SystemClipboard> clipboard) {
  return std::make_unique<WindowsClipboardAccess>(std::move(clipboard));
}

}  // namespace Quillbay::Components
