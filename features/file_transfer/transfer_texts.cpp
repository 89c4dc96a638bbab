#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Features {
namespace {

constexpr std::uint64_t kMebibyte = 1048576;

}  // namespace

std::wstring PhaseWindowText(const TransferStatus& row) {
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
    default:
      return L"Cancel";
  }
}

std::wstring MebibyteProgressText(std::uint64_t transferred, std::uint64_t total) {
  return std::to_wstring(transferred / kMebibyte) + L" / " + std::to_wstring(total / kMebibyte) +
         L" MiB";
}

std::wstring SkippedItemsDetail(std::uint32_t skipped) {
  return L"Transfer completed; skipped " + std::to_wstring(skipped) +
         L" items. Original files kept.";
}

}  // namespace Quillbay::Features
