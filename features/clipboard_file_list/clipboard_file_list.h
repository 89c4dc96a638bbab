#pragma once
// The clipboard's file list as Windows keeps it: a CF_HDROP block (a DROPFILES header and a
// list of NUL-terminated UTF-16 paths ending with an empty one) with "Preferred DropEffect"
// beside it, which says whether the user cut or copied. Reading it gives the local files to
// offer; writing it puts one path, the paste marker, on the clipboard for Explorer to paste.
//
// The byte rules are pure functions of both builds; the reader and the writer are written once
// over SystemClipboard, so that the host build's in-memory clipboard carries file lists exactly
// as the USER32 one does. Used on the file-transfer manager's thread; nothing here throws for
// clipboard failures.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/clipboard/system_clipboard.h"
#include "components/files/protocol/file_transfer_result.h"

namespace Quillbay::Components::Files {

inline constexpr std::size_t kDropFilesHeaderBytes = 20;  // sizeof(DROPFILES)
inline constexpr std::size_t kMaxFileListBlockBytes = 0x1000000;
inline constexpr std::size_t kMaxFileListPaths = 1024;
inline constexpr std::size_t kMaxFileListPathUnits = 32767;  // UTF-16 units, a long path's limit.
inline constexpr std::uint32_t kDropEffectCopy = 1;          // DROPEFFECT_COPY
inline constexpr std::uint32_t kDropEffectMove = 2;          // DROPEFFECT_MOVE
inline constexpr std::uint32_t kDropEffectLink = 4;          // DROPEFFECT_LINK
inline constexpr char kDropEffectFormatName[] = "Preferred DropEffect";

struct ClipboardFileList {
  std::uint32_t sequence = 0;  // The clipboard sequence number when it was opened.
  bool cut = false;            // The drop effect has the move bit: the user cut.
  std::vector<std::wstring> paths;
};

// --- Byte rules ---

// The paths of a CF_HDROP block, as large as the system reports it. Fails with 13 "clipboard
// path list size invalid" outside 20 to 16,777,216 bytes; 5 "CF_HDROP requires a bounded
// UTF-16 path list" for an ANSI list or a list offset below 20, past the size minus 4, or odd;
// 13 "invalid clipboard path list" for an entry without its NUL, longer than 32,767 units, or
// after 1,024 paths; 5 "invalid Unicode clipboard path" for an entry that is not valid UTF-16;
// 5 "clipboard path list not double terminated" when the block ends before the empty entry.
Result<std::vector<std::wstring>> ParseFileListBlock(const std::vector<std::uint8_t>& block);

// Whether a "Preferred DropEffect" block asks for a move: at least 4 bytes with bit 1 set.
bool DropEffectIsCut(const std::optional<std::vector<std::uint8_t>>& effect);

// The CF_HDROP block of one path of n UTF-16 units: 20 + 2n + 4 bytes, wide, list offset 20.
std::vector<std::uint8_t> BuildFileListBlock(const std::wstring& path);
// The same for several paths, in order, each ended by its NUL, then the empty entry.
std::vector<std::uint8_t> BuildFileListBlock(const std::vector<std::wstring>& paths);

// --- On the clipboard ---

// The clipboard's file list. An error for a malformed list; no list when the clipboard could
// not be opened or changed while it was read (try again later); otherwise the list, with no
// paths when the clipboard holds no CF_HDROP or carries the privacy exclusion format (logged
// with the tag "Clipboard"). The clipboard is opened for `window`, a window of the calling
// thread, or for no window: a thread that has a window opens it for that window, since Wine
// lets two threads of one process that both open it for no window in at once, and the first
// to close it then closes it under the other.
Result<std::optional<ClipboardFileList>> ReadClipboardFileList(SystemClipboard& clipboard,
                                                               void* window = nullptr);
// The session's clipboard.
Result<std::optional<ClipboardFileList>> ReadClipboardFileList(void* window = nullptr);

// Replaces the clipboard with `path` as a file list and the drop effect "copy", from `window`,
// only while the sequence number is still `expectedSequence`. True when the list was taken;
// `newSequence` then holds the sequence number after the write, and is left alone when
// nothing was written.
bool WriteMarkerOffer(SystemClipboard& clipboard, void* window, const std::wstring& path,
                      std::uint32_t expectedSequence, std::uint32_t& newSequence);
bool WriteMarkerOffer(void* window, const std::wstring& path, std::uint32_t expectedSequence,
                      std::uint32_t& newSequence);  // The session's clipboard.

}  // namespace Quillbay::Components::Files
