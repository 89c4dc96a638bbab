/*
 * Maps transfer phases, protocol error codes, byte counts and failure messages to the English
 * wording a user reads. The phase and code functions are switches over fixed strings; the others
 * join fragments with numbers or with text from the caller. ProgressStatusText gets its figures
 * from MebibyteProgressText, and MoveIncompleteDetail gets its reason from ErrorCodeWords.
 * ReadableFailure has only the message to go by: SystemErrorNumber takes a number out of it, and
 * kSystemErrors gives the words. Nothing is kept between calls, so their order does not matter.
 */
#include "features/file_transfer/transfer_texts.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "components/files/protocol/file_transfer_result.h"
#include "components/files/protocol/strict_utf_conversion.h"

namespace Quillbay::Features {
namespace {

constexpr std::uint64_t kMebibyte = 1048576;

// Common Windows and Winsock error numbers (the host build reports its failures with the same
// numbers) and what a user reads for them.
struct SystemErrorWords {
  std::uint32_t number;
  const wchar_t* words;
};
constexpr wchar_t kDiskFull[] = L"The disk is full";
constexpr wchar_t kAccessDenied[] = L"Access is denied";
constexpr wchar_t kInUse[] = L"The file is in use by another program";
constexpr wchar_t kNotFound[] = L"The path was not found";
constexpr wchar_t kTooLong[] = L"The path is too long";
constexpr wchar_t kTooManyOpen[] = L"Too many files are open";
constexpr wchar_t kNetworkGone[] = L"The network connection was lost";
// ReadableFailure takes the first match from the top, so a number listed twice would only use its
// upper row. Several numbers may share one text, as 112 and 39 do.
constexpr SystemErrorWords kSystemErrors[] = {
    {112, kDiskFull},       // ERROR_DISK_FULL
    {39, kDiskFull},        // ERROR_HANDLE_DISK_FULL
    {5, kAccessDenied},     // ERROR_ACCESS_DENIED
    {1314, kAccessDenied},  // ERROR_PRIVILEGE_NOT_HELD
    {32, kInUse},           // ERROR_SHARING_VIOLATION
    {33, kInUse},           // ERROR_LOCK_VIOLATION
    {2, kNotFound},         // ERROR_FILE_NOT_FOUND
    {3, kNotFound},         // ERROR_PATH_NOT_FOUND
    {206, kTooLong},        // ERROR_FILENAME_EXCED_RANGE
    {4, kTooManyOpen},      // ERROR_TOO_MANY_OPEN_FILES
    {53, kNetworkGone},     // ERROR_BAD_NETPATH
    {59, kNetworkGone},     // ERROR_UNEXP_NET_ERR
    {64, kNetworkGone},     // ERROR_NETNAME_DELETED
    {1231, kNetworkGone},   // ERROR_NETWORK_UNREACHABLE
    {1236, kNetworkGone},   // ERROR_CONNECTION_ABORTED
    {10050, kNetworkGone},  // WSAENETDOWN
    {10051, kNetworkGone},  // WSAENETUNREACH
    {10052, kNetworkGone},  // WSAENETRESET
    {10053, kNetworkGone},  // WSAECONNABORTED
    {10054, kNetworkGone},  // WSAECONNRESET
    {10065, kNetworkGone},  // WSAEHOSTUNREACH
};

// The number after the last "error=" or "Error=" of `message` ("... error=112", "... failed
// winError=10054"); none when there is no such field.
std::optional<std::uint32_t> SystemErrorNumber(const std::string& message) {
  // Searches from the end for the part that both spellings share and checks the letter before it
  // in the body. A match at 0 has no such letter and ends the loop. Each further search starts one
  // place to the left; from 1 only position 0 would remain, so the step stops there. In "write
  // staging error=112" the match is at 15, the 'e' at 14 and the digits at 20.
  for (std::size_t at = message.rfind("rror="); at != std::string::npos && at > 0;
       at = at > 1 ? message.rfind("rror=", at - 1) : std::string::npos) {
    if (message[at - 1] != 'e' && message[at - 1] != 'E') continue;
    const char* digits = message.c_str() + at + 5;
    // strtoul would skip spaces, accept a sign and return 0 for no digits, so a digit is required
    // first. A field without one is passed over: "error=5, error=none" gives 5.
    if (*digits < '0' || *digits > '9') continue;
    return static_cast<std::uint32_t>(std::strtoul(digits, nullptr, 10));
  }
  return std::nullopt;
}

}  // namespace

std::wstring PhaseWindowText(const TransferStatus& row) {
  // No default, so a compiler that checks enum switches can point out a phase added later. Only
  // two phases look beyond `phase`: kTransferring reads `sending`, kFinishing reads `cut`.
  switch (row.phase) {
    case TransferPhase::kPreparing:
      return L"Preparing files\u2026";
    case TransferPhase::kWaitingForSource:
      return L"Waiting for the source to prepare or download files\u2026";
    case TransferPhase::kConnecting:
      return L"Connecting to the other computer\u2026";
    case TransferPhase::kTransferring:
      return row.sending ? L"Sending files\u2026" : L"Receiving files\u2026";
    case TransferPhase::kVerifying:
      return L"Verifying and saving files\u2026";
    case TransferPhase::kWaitingForPeer:
      return L"Waiting for the other computer to confirm\u2026";
    case TransferPhase::kFinishing:
      return row.cut ? L"Confirming and finishing the move\u2026" : L"Finishing transfer\u2026";
    case TransferPhase::kCancelling:
      return L"Cancelling transfer\u2026";
    case TransferPhase::kCompleted:
      return L"All files confirmed and saved";
    case TransferPhase::kCancelled:
      return kJobCancelledDetail;
    case TransferPhase::kFailed:
      return L"Transfer incomplete. Check the error details.";
  }
  return {};
}

std::wstring PhaseStatusWord(TransferPhase phase) {
  switch (phase) {
    case TransferPhase::kPreparing:
      return L"preparing";
    case TransferPhase::kWaitingForSource:
      return L"waiting for source";
    case TransferPhase::kConnecting:
      return L"connecting";
    case TransferPhase::kVerifying:
      return L"verifying";
    case TransferPhase::kWaitingForPeer:
      return L"waiting for peer";
    case TransferPhase::kFinishing:
      return L"finishing";
    case TransferPhase::kCancelling:
      return L"cancelling";
    // Named rather than left to a default, for the same compiler check; they reach the empty
    // return below.
    case TransferPhase::kTransferring:
    case TransferPhase::kCompleted:
    case TransferPhase::kCancelled:
    case TransferPhase::kFailed:
      break;
  }
  return {};
}

std::wstring PhaseButtonText(TransferPhase phase) {
  switch (phase) {
    case TransferPhase::kCancelling:
      return L"Stopping\u2026";
    case TransferPhase::kCompleted:
      return L"Done";
    case TransferPhase::kCancelled:
      return L"Cancelled";
    case TransferPhase::kFailed:
      return L"Incomplete";
    // Every phase not named above can still be cancelled from the button. A new final phase needs
    // its own case, or its button would read "Cancel".
    default:
      return L"Cancel";
  }
}

// The two counts are rounded separately: 1,572,864 of 3,145,728 bytes reads "1 / 3 MiB", and a
// total below one mebibyte reads as 0.
std::wstring MebibyteProgressText(std::uint64_t transferred, std::uint64_t total) {
  return std::to_wstring(transferred / kMebibyte) + L" / " + std::to_wstring(total / kMebibyte) +
         L" MiB";
}

std::wstring SkippedItemsDetail(std::uint32_t skipped) {
  return L"Transfer completed; skipped " + std::to_wstring(skipped) +
         L" items. Original files kept.";
}

std::wstring MoveIncompleteDetail(std::uint16_t code) {
  // The first operand must become a std::wstring, since two wide character arrays cannot be added.
  // The number keeps codes apart that share the words "an unknown error".
  return std::wstring(kMoveIncompleteDetail) + L" Reason: " + ErrorCodeWords(code) + L" (code " +
         std::to_wstring(code) + L").";
}

// The phrases start in lower case and have no full stop because MoveIncompleteDetail places them
// in the middle of a sentence.
std::wstring ErrorCodeWords(std::uint16_t code) {
  namespace Code = Components::Files::ErrorCode;
  switch (code) {
    case Code::kUnsupported:
      return L"something is not supported here";
    case Code::kOfferExpired:
      return L"the offer is no longer available";
    case Code::kNotFound:
      return L"a file or folder was not found";
    case Code::kAccessDenied:
      return L"access was denied or a file is in use";
    case Code::kInvalidName:
      return L"a name or path is not allowed";
    case Code::kAlreadyExists:
      return L"a name is already taken";
    case Code::kInsufficientSpace:
      return L"there is not enough space";
    case Code::kSourceChanged:
      return L"a source file changed after it was sent";
    case Code::kSizeOrHashMismatch:
      return L"a file's size or checksum did not match";
    case Code::kTimedOut:
      return L"it took too long";
    case Code::kProtocolViolation:
      return L"the other computer sent something unexpected";
    case Code::kCancelled:
      return L"it was cancelled";
    case Code::kLimitExceeded:
      return L"a limit was exceeded";
    case Code::kFailed:
      return L"a system operation failed";
    default:
      return L"an unknown error";
  }
}

std::wstring ReadableFailure(const std::string& message) {
  const std::wstring text = Components::Files::Utf8ToUtf16(message);
  const std::optional<std::uint32_t> number = SystemErrorNumber(message);
  if (!number) return text;
  for (const SystemErrorWords& known : kSystemErrors) {
    if (known.number == *number) return std::wstring(known.words) + L" (" + text + L")";
  }
  // A number was found but is not in the table, 87 for example: the message stands without added
  // words.
  return text;
}

// Recognises failures by their wording, case included, so rewording those messages where they are
// raised would turn this false unnoticed. The first two may stand anywhere in the message; the
// third must be the whole of it.
bool IsConnectionFailure(const std::string& message) {
  return message.find("TLS socket") != std::string::npos ||
         message.find("TLS peer closed") != std::string::npos ||
         message == "file TLS channel closed";
}

std::wstring ProgressStatusText(const std::wstring& label, std::uint64_t transferred,
                                std::uint64_t total) {
  // The label brings its own leading space, as kSentLabel does; an empty one gives "Files: ...".
  return L"Files" + label + L": " + MebibyteProgressText(transferred, total);
}

std::wstring StatusLineEntry(bool sending, const std::wstring& title, const std::wstring& state) {
  return (sending ? L"Sending " : L"Receiving ") + title + L": " + state;
}

std::wstring PeerStatusText(const std::wstring& peerName, const std::wstring& status) {
  return peerName + L": " + status;
}

}  // namespace Quillbay::Features
