#pragma once
// Every text the file-transfer window shows for a received transfer and for a name clash: the
// row's heading, status line, progress and peer lines, the window title and the conflict card's
// lines. Pure; the window paints what these return. Each "…" is the one character U+2026.

#include <cstdint>
#include <string>

#include "features/file_transfer/transfer_status.h"

namespace Quillbay::UI {

using Features::TransferPhase;
using Features::TransferStatus;

inline constexpr wchar_t kTransferWindowCreationTitle[] = L"Quillbay File Transfers";
inline constexpr wchar_t kConflictWindowTitle[] =
    L"Action needed \u00B7 File already exists \u00B7 Quillbay Clipboard";

// "Transfer complete", "Transfer cancelled" or "Transfer incomplete" for the final phases;
// otherwise "Moving files" for a Cut, else "Receiving files".
std::wstring RowHeading(const TransferStatus& row);
// The row's detail when it has one, else the phase's window text; empty for a phase the scale
// does not know.
std::wstring RowStatusLine(const TransferStatus& row);
// "Waiting for source…" while the source prepares, "12.0 MiB / 40.0 MiB" once the total is
// known, "Calculating size…" before.
std::wstring RowProgressText(const TransferStatus& row);
// 100 once completed; 0 while the total is unknown or 0; otherwise the share moved, rounded
// down and held at 99 until the row completes.
std::uint32_t RowProgressPercent(const TransferStatus& row);
// "1023 bytes", then one decimal in the largest binary unit that keeps the figure at or above 1:
// 1536 is "1.5 KiB", 1,048,575 is "1024.0 KiB" (the figure is rounded only when printed).
std::wstring SizeText(std::uint64_t bytes);
// "From " and the row's peer, else `windowPeerName`, else "Other computer".
std::wstring RowPeerText(const TransferStatus& row, const std::wstring& windowPeerName);
// "1 item", "3 items".
std::wstring ItemCountText(std::uint32_t count);
// The peer text, two spaces, "·", a space and the item count.
std::wstring RowPeerLine(const TransferStatus& row, const std::wstring& windowPeerName);
// The title painted in the row: its own title, or the heading when it has none.
std::wstring RowTitle(const TransferStatus& row);
// The row button's label: "Cancel", "Stopping…", "Done", "Cancelled" or "Incomplete".
std::wstring RowButtonLabel(TransferPhase phase);
// Cancel is offered only while the transfer still runs (phase outside 7 to 10).
bool RowButtonEnabled(TransferPhase phase);
// A row is drawn as active (bright label) below phase 7.
bool RowIsActive(TransferPhase phase);

// Heading, " · ", title and " · ", status line of `row`.
std::wstring RowWindowTitle(const TransferStatus& row);

// The conflict card: the clashing item's name, the folder it is in ("Destination folder" when
// the path names none), and the hint under them.
inline constexpr wchar_t kConflictHeadline[] = L"A file with this name already exists";
inline constexpr wchar_t kConflictPrompt[] = L"Select an option to continue the transfer";
std::wstring ConflictFileName(const std::wstring& path);
std::wstring ConflictFolder(const std::wstring& path);
std::wstring ConflictHint(bool replaceAllowed);

}  // namespace Quillbay::UI
