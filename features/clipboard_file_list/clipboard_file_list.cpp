#include "features/clipboard_file_list/clipboard_file_list.h"

#include <memory>
#include <utility>

#include "components/clipboard/clipboard_privacy.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "network/base/text_encoding.h"
#include "network/log/log.h"

namespace Quillbay::Components::Files {
namespace {

constexpr std::size_t kListOffsetField = 0;        // DROPFILES.pFiles
constexpr std::size_t kWideFlagField = 16;         // DROPFILES.fWide
constexpr std::size_t kDropEffectBytes = 4;        // A DWORD.
constexpr std::size_t kMaxDropEffectBytes = 4096;  // Room for the allocator's rounding only.

using ReadResult = Result<std::optional<ClipboardFileList>>;

ReadResult NoList() { return std::optional<ClipboardFileList>(); }
ReadResult Found(ClipboardFileList list) {
  return std::optional<ClipboardFileList>(std::move(list));
}

std::uint32_t ReadU32Le(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void AppendU32Le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

Result<std::vector<std::wstring>> ParseFileListBlock(const std::vector<std::uint8_t>& block) {
  if (block.size() < kDropFilesHeaderBytes || block.size() > kMaxFileListBlockBytes) {
    return Error(ErrorCode::kLimitExceeded, "clipboard path list size invalid");
  }
  const std::uint32_t offset = ReadU32Le(block, kListOffsetField);
  if (ReadU32Le(block, kWideFlagField) == 0 || offset < kDropFilesHeaderBytes ||
      offset > block.size() - 4 || offset % 2 != 0) {
    return Error(ErrorCode::kInvalidName, "CF_HDROP requires a bounded UTF-16 path list");
  }
  const std::uint8_t* list = block.data() + offset;
  const std::size_t units = (block.size() - offset) / 2;
  const auto isNul = [list](std::size_t unit) {
    return (list[2 * unit] | list[2 * unit + 1]) == 0;
  };

  std::vector<std::wstring> paths;
  std::size_t at = 0;
  while (at < units) {
    if (isNul(at)) return paths;  // The empty entry ends the list.
    std::size_t end = at;
    // Looks one unit past the longest path allowed, never further.
    while (end < units && !isNul(end) && end - at <= kMaxFileListPathUnits) ++end;
    if (end == units || end - at > kMaxFileListPathUnits || paths.size() == kMaxFileListPaths) {
      return Error(ErrorCode::kLimitExceeded, "invalid clipboard path list");
    }
    std::wstring path = WideFromUtf16Le(list + 2 * at, end - at);
    if (Utf16ToUtf8(path).empty()) {
      return Error(ErrorCode::kInvalidName, "invalid Unicode clipboard path");
    }
    paths.push_back(std::move(path));
    at = end + 1;
  }
  return Error(ErrorCode::kInvalidName, "clipboard path list not double terminated");
}

bool DropEffectIsCut(const std::optional<std::vector<std::uint8_t>>& effect) {
  return effect && effect->size() >= kDropEffectBytes && ((*effect)[0] & kDropEffectMove) != 0;
}

std::vector<std::uint8_t> BuildFileListBlock(const std::wstring& path) {
  return BuildFileListBlock(std::vector<std::wstring>{path});
}

std::vector<std::uint8_t> BuildFileListBlock(const std::vector<std::wstring>& paths) {
  std::size_t units = 1;
  for (const std::wstring& path : paths) units += Utf16Length(path) + 1;
  std::vector<std::uint8_t> block;
  block.reserve(kDropFilesHeaderBytes + 2 * units);
  AppendU32Le(block, kDropFilesHeaderBytes);  // pFiles: the list follows the header.
  AppendU32Le(block, 0);                      // pt.x
  AppendU32Le(block, 0);                      // pt.y
  AppendU32Le(block, 0);                      // fNC
  AppendU32Le(block, 1);                      // fWide
  for (const std::wstring& path : paths) {
    AppendUtf16Le(block, path);
    block.insert(block.end(), 2, 0);  // The path's NUL.
  }
  block.insert(block.end(), 2, 0);  // The empty entry that ends the list.
  return block;
}

Result<std::optional<ClipboardFileList>> ReadClipboardFileList(SystemClipboard& clipboard,
                                                               void* window) {
  std::uint32_t error = 0;
  if (!clipboard.Open(window, error)) return NoList();
  const OpenClipboardScope scope(clipboard);
  ClipboardFileList list;
  list.sequence = clipboard.SequenceNumber();

  if (ClipboardPrivacyForbidsSharing(clipboard)) {
    // Content marked as private is never offered.
    Network::Log("Clipboard",
                 "sync blocked: privacy exclusion marker or unavailable privacy check");
    return Found(std::move(list));
  }

  if (clipboard.IsFormatAvailable(kClipboardFileList)) {
    const std::optional<std::size_t> size = clipboard.DataSize(kClipboardFileList);
    if (!size) return NoList();
    if (*size < kDropFilesHeaderBytes || *size > kMaxFileListBlockBytes) {
      return Error(ErrorCode::kLimitExceeded, "clipboard path list size invalid");
    }
    const std::optional<std::vector<std::uint8_t>> block =
        clipboard.CopyData(kClipboardFileList, kMaxFileListBlockBytes);
    if (!block) return NoList();  // The block could not be locked.
    Result<std::vector<std::wstring>> paths = ParseFileListBlock(*block);
    if (paths.error) return std::move(*paths.error);
    list.paths = std::move(*paths.value);
    const ClipboardFormat effect = clipboard.RegisterFormat(kDropEffectFormatName);
    list.cut = effect != 0 && DropEffectIsCut(clipboard.CopyData(effect, kMaxDropEffectBytes));
  }

  // A copy made while the list was read could pair its drop effect with another list.
  if (clipboard.SequenceNumber() != list.sequence) return NoList();
  return Found(std::move(list));
}

Result<std::optional<ClipboardFileList>> ReadClipboardFileList(void* window) {
  return ReadClipboardFileList(*DefaultSystemClipboard(), window);
}

bool WriteMarkerOffer(SystemClipboard& clipboard, void* window, const std::wstring& path,
                      std::uint32_t expectedSequence, std::uint32_t& newSequence) {
  std::unique_ptr<ClipboardBlock> list = clipboard.PrepareBlock(BuildFileListBlock(path));
  std::vector<std::uint8_t> copy;
  AppendU32Le(copy, kDropEffectCopy);
  std::unique_ptr<ClipboardBlock> effect = clipboard.PrepareBlock(copy);
  if (!list || !effect) return false;

  std::uint32_t error = 0;
  if (!clipboard.Open(window, error)) return false;
  const OpenClipboardScope scope(clipboard);
  // Whatever the user copied after the offer arrived stays on the clipboard.
  if (clipboard.SequenceNumber() != expectedSequence) return false;
  if (!clipboard.Empty(error)) return false;
  const bool written = clipboard.SetData(kClipboardFileList, list, error);
  // Explorer pastes a list without a drop effect as a copy too, so a refused effect is no
  // failure.
  if (const ClipboardFormat effectFormat = clipboard.RegisterFormat(kDropEffectFormatName)) {
    clipboard.SetData(effectFormat, effect, error);
  }
  newSequence = clipboard.SequenceNumber();
  return written;
}

bool WriteMarkerOffer(void* window, const std::wstring& path, std::uint32_t expectedSequence,
                      std::uint32_t& newSequence) {
  return WriteMarkerOffer(*DefaultSystemClipboard(), window, path, expectedSequence, newSequence);
}

}  // namespace Quillbay::Components::Files
