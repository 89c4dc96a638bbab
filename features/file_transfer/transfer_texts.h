#pragma once
// Every text a transfer row, its button and a manager's status line show, in one place so
// that the window, the tooltip and the code that writes a row's detail agree. Each "…" is the
// one character U+2026. Pure.

#include <cstdint>
#include <string>

#include "features/file_transfer/transfer_status.h"

namespace Quillbay::Features {

// What the window shows for a row whose detail is empty.
std::wstring PhaseWindowText(const TransferStatus& row);
// The phase's word in a manager's status line; empty for the final phases, whose rows the
// line leaves out, and for 3, where the line shows the progress figures instead.
std::wstring PhaseStatusWord(TransferPhase phase);
// The label of the row's button in the window.
std::wstring PhaseButtonText(TransferPhase phase);

// "T / N MiB", each count in whole mebibytes, rounded down.
std::wstring MebibyteProgressText(std::uint64_t transferred, std::uint64_t total);

// Details written into rows.
inline constexpr wchar_t kPreparingSourceDetail[] =
    L"Preparing files; downloading cloud items if needed\u2026";
inline constexpr wchar_t kWaitingForSourceDetail[] =
    L"The source is preparing files or downloading cloud content\u2026";
inline constexpr wchar_t kTransferCompletedDetail[] = L"Transfer completed";
inline constexpr wchar_t kMoveIncompleteDetail[] =
    L"Move incomplete. Received files and remaining sources are kept.";
inline constexpr wchar_t kJobCancelledDetail[] = L"Cancelled. Unconfirmed source files are kept.";
inline constexpr wchar_t kDisconnectedDetail[] =
    L"Disconnected. Unconfirmed source files are kept.";
inline constexpr wchar_t kStoppingDetail[] =
    L"Stopping transfer. Completed files will be kept\u2026";
// "Transfer completed; skipped N items. Original files kept."
std::wstring SkippedItemsDetail(std::uint32_t skipped);

// A manager's status texts.
inline constexpr wchar_t kStatusDisconnected[] = L"File transfer: disconnected";
inline constexpr wchar_t kStatusReady[] = L"File transfer: ready";
inline constexpr wchar_t kStatusUnavailable[] = L"File transfer: unavailable";
inline constexpr wchar_t kStatusQueueOverflow[] =
    L"File transfer: event queue limit reached; please reconnect";
inline constexpr wchar_t kStatusEventFailed[] = L"File transfer: could not process an event";
inline constexpr wchar_t kStatusFileSystemFailed[] = L"File transfer: file system operation failed";
inline constexpr wchar_t kStatusNoShellNotifications[] =
    L"File transfer: could not register Shell notifications";
inline constexpr wchar_t kStatusFailedPrefix[] = L"File transfer failed: ";
inline constexpr wchar_t kStatusPasteQueueFull[] = L"File transfer: paste queue is full";

}  // namespace Quillbay::Features
