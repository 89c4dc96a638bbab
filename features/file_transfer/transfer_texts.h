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
// The label of a transfer's progress in a manager's status text: "Files sent: T / N MiB".
inline constexpr wchar_t kSentLabel[] = L" sent";
inline constexpr wchar_t kReceivedLabel[] = L" received";
// "Files<label>: T / N MiB".
std::wstring ProgressStatusText(const std::wstring& label, std::uint64_t transferred,
                                std::uint64_t total);
// One transfer in a status line: "Sending <title>: <state>" or "Receiving <title>: <state>".
std::wstring StatusLineEntry(bool sending, const std::wstring& title, const std::wstring& state);
// Between the entries of a status line, of one manager's transfers or of several peers'.
inline constexpr wchar_t kStatusLineSeparator[] = L" | ";
// A peer's part of the service's status text: "<peer>: <its manager's status text>".
std::wstring PeerStatusText(const std::wstring& peerName, const std::wstring& status);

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
inline constexpr wchar_t kSourceFilesKeptDetail[] = L"Cancelled. Source files are kept.";
inline constexpr wchar_t kPeerCancellingDetail[] =
    L"The other computer requested cancellation\u2026";
inline constexpr wchar_t kRemoteErrorPrefix[] = L"Remote error: ";
inline constexpr wchar_t kJobLimitDetail[] = L"Job limit reached; please reconnect.";
inline constexpr wchar_t kSourcePreparationTimedOutDetail[] =
    L"Source preparation timed out. Please paste again.";
inline constexpr wchar_t kConflictChoiceWaitDetail[] =
    L"Waiting for a choice: Replace, Skip or Rename\u2026";
inline constexpr wchar_t kConflictChoiceApplyingDetail[] =
    L"Applying your file conflict choice\u2026";
// A row's title when the offer names nothing.
inline constexpr wchar_t kUntitledRowTitle[] = L"Files";
// "Transfer completed; skipped N items. Original files kept."
std::wstring SkippedItemsDetail(std::uint32_t skipped);
// The detail of a row that ends a move left incomplete (a result of status 2 or 3): the
// move-incomplete text and why, from the result's code: "... are kept. Reason: a source file
// changed after it was sent (code 8)." Both sides know the code; the source's log holds the
// reason in full.
std::wstring MoveIncompleteDetail(std::uint16_t code);
// What an error code of the file-transfer table means, in words: "a source file changed after
// it was sent". An unknown code reads "an unknown error".
std::wstring ErrorCodeWords(std::uint16_t code);
// A failure's message as a row shows it: the common system error that the message names
// ("error=112", "winError=10054") read as words before the message, which stays whole with its
// number: "The disk is full (write staging error=112)". A message that names no such error is
// shown as it is. Log lines and status texts keep the message alone.
std::wstring ReadableFailure(const std::string& message);
// Whether a job's failure is its own connection's (a TLS socket error, a channel closed under
// it): the peer's own error, which usually follows at once, says more.
bool IsConnectionFailure(const std::string& message);

// The peer asked for files of a Cut that another transfer already took: the source's FERR
// text, and the row of a paste of a Cut offer that was withdrawn for that reason.
inline constexpr char kAlreadyMovedText[] = "the files were already moved";
inline constexpr wchar_t kAlreadyMovedDetail[] = L"The files were already moved.";
// A pasted marker copy that no offer claims: the paste has nothing behind it.
inline constexpr wchar_t kNothingToPasteDetail[] =
    L"Nothing to paste: the other computer no longer offers these files.";
inline constexpr wchar_t kStatusNothingToPaste[] = L"File transfer: nothing to paste";
// A paste that waits for the transfer before it to end.
inline constexpr wchar_t kWaitingForTurnDetail[] =
    L"Waiting for the transfer before it to finish\u2026";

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
// Before a failure's message, as the capability reply's status text.
inline constexpr wchar_t kStatusPrefix[] = L"File transfer: ";
inline constexpr wchar_t kStatusNotSupported[] =
    L"File transfer: not supported by the other computer";
inline constexpr wchar_t kStatusNoSafeCut[] =
    L"File transfer: the other computer does not support safe Cut";
inline constexpr wchar_t kStatusReadyForPaste[] =
    L"File transfer: ready for Paste on the other computer";
inline constexpr wchar_t kStatusPreparingSource[] = L"File transfer: preparing source files";
inline constexpr wchar_t kStatusWaitingForSource[] =
    L"File transfer: waiting for the source computer";
inline constexpr wchar_t kStatusJobLimit[] = L"File transfer: job limit reached; please reconnect";
inline constexpr wchar_t kStatusSourcePreparationTimedOut[] =
    L"File transfer: source preparation timed out";
inline constexpr wchar_t kStatusAlreadyMoved[] = L"File transfer: the files were already moved";
inline constexpr wchar_t kStatusCancelledByPeer[] =
    L"File transfer: cancelled by the other computer";
// Before the peer's error text.
inline constexpr wchar_t kStatusRemoteErrorPrefix[] = L"File transfer: remote error: ";
inline constexpr wchar_t kStatusOfferFailedPrefix[] = L"File offer failed: ";

}  // namespace Quillbay::Features
