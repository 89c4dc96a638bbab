#include "ui/console/console_clipboard.h"

#include <chrono>
#include <thread>

#include "components/clipboard/clipboard_access.h"
#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/clipboard_payload_rules.h"
#include "features/clipboard_file_list/clipboard_file_list.h"

namespace Quillbay::UI {
namespace {

using Components::ClipboardPacket;

// A busy clipboard is tried this many times, this far apart: a clipboard reader holds it for
// milliseconds, and for seconds while it converts a very large image.
constexpr int kOpenAttempts = 3000;
constexpr std::chrono::milliseconds kOpenPause{10};
constexpr std::size_t kBmpFileHeaderBytes = 14;

template <typename Work>
bool WithClipboardOpen(Components::SystemClipboard& clipboard, void* window, const Work& work,
                       std::string& error) {
  std::uint32_t code = 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (clipboard.Open(window, code)) {
      const bool done = work();
      clipboard.Close();
      return done;
    }
    std::this_thread::sleep_for(kOpenPause);
  }
  error = "clipboard busy error=" + std::to_string(code);
  return false;
}

}  // namespace

std::optional<std::vector<CopiedFormat>> FormatsForCopy(CopyKind kind,
                                                        const std::vector<std::uint8_t>& data,
                                                        Components::SystemClipboard& clipboard,
                                                        std::string& error) {
  if (kind == CopyKind::kPng || kind == CopyKind::kDib) {
    if (data.empty()) {
      error = "empty image";
      return std::nullopt;
    }
    if (kind == CopyKind::kPng) {
      if (!Components::IsValidPng(data)) {
        error = "not a valid PNG";
        return std::nullopt;
      }
      return std::vector<CopiedFormat>{{clipboard.RegisterFormat("PNG"), data}};
    }
    const bool bmpFile = data.size() > kBmpFileHeaderBytes && data[0] == 'B' && data[1] == 'M';
    std::vector<std::uint8_t> dib(data.begin() + (bmpFile ? kBmpFileHeaderBytes : 0), data.end());
    if (!Components::IsValidDib(dib)) {
      error = "not a valid DIB or BMP";
      return std::nullopt;
    }
    return std::vector<CopiedFormat>{{Components::kClipboardDib, std::move(dib)}};
  }
  std::optional<std::vector<std::uint8_t>> units =
      Components::BlockFromTextPayload({ClipboardPacket::Kind::kText, data, 0, 0});
  std::optional<std::vector<std::uint8_t>> rich;
  if (kind == CopyKind::kHtml) {
    rich = Components::HtmlBlockFromPayload({ClipboardPacket::Kind::kHtml, data, 0, 0});
  } else if (kind == CopyKind::kRtf && units) {
    rich = data;
    rich->push_back(0);
  }
  if (!units || (kind != CopyKind::kText && !rich)) {
    error = "not a valid text";
    return std::nullopt;
  }
  std::vector<CopiedFormat> formats;
  if (rich) {
    formats.push_back(
        {clipboard.RegisterFormat(kind == CopyKind::kHtml ? "HTML Format" : "Rich Text Format"),
         std::move(*rich)});
  }
  formats.push_back({Components::kClipboardUnicodeText, std::move(*units)});
  return formats;
}

std::vector<CopiedFormat> FormatsForFileList(const std::vector<std::wstring>& paths, bool cut,
                                             Components::SystemClipboard& clipboard) {
  namespace Files = Components::Files;
  const std::uint32_t effect =
      cut ? Files::kDropEffectMove : Files::kDropEffectCopy | Files::kDropEffectLink;
  std::vector<std::uint8_t> effectBlock;
  for (int shift = 0; shift < 32; shift += 8) {
    effectBlock.push_back(static_cast<std::uint8_t>(effect >> shift));
  }
  return {{Components::kClipboardFileList, Files::BuildFileListBlock(paths)},
          {clipboard.RegisterFormat(Files::kDropEffectFormatName), std::move(effectBlock)}};
}

bool CopyAsAnotherProgram(Components::SystemClipboard& clipboard, void* window,
                          const std::vector<CopiedFormat>& formats, std::string& error) {
  return WithClipboardOpen(
      clipboard, window,
      [&] {
        std::uint32_t code = 0;
        if (!clipboard.Empty(code)) {
          error = "clipboard empty failed error=" + std::to_string(code);
          return false;
        }
        for (const CopiedFormat& format : formats) {
          std::unique_ptr<Components::ClipboardBlock> block = clipboard.PrepareBlock(format.block);
          if (!block || !clipboard.SetData(format.format, block, code)) {
            error = "clipboard set failed format=" + std::to_string(format.format) +
                    " error=" + std::to_string(code);
            return false;
          }
        }
        return true;
      },
      error);
}

ClipboardContent ReadClipboardContent(std::shared_ptr<Components::SystemClipboard> clipboard) {
  const std::unique_ptr<Components::ClipboardAccess> access =
      Components::CreateClipboardAccess(std::move(clipboard));
  ClipboardContent content;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    ClipboardPacket::Payload primary;
    std::uint32_t sequence = 0;
    const std::uint8_t status = access->Read(primary, content.plain, sequence);
    if (status == Components::ClipboardAccess::kReadOk) {
      content.primary = std::move(primary);
      return content;
    }
    if (status == Components::ClipboardAccess::kReadNothing) break;
    std::this_thread::sleep_for(kOpenPause);  // Busy, or changed while being read.
  }
  content.plain.reset();
  return content;
}

}  // namespace Quillbay::UI
