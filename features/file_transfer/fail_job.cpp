#include "features/file_transfer/fail_job.h"

#include <optional>
#include <string>

#include "components/files/protocol/file_transfer_log.h"
#include "components/files/protocol/strict_utf_conversion.h"
#include "features/file_transfer/transfer_texts.h"

namespace Quillbay::Components::Files {
namespace {

std::optional<Features::TransferStatus> RowOf(const Features::TransferStatusBoard& board,
                                              const std::string& transferId) {
  for (Features::TransferStatus& row : board.Transfers()) {
    if (row.transferId == transferId) return std::move(row);
  }
  return std::nullopt;
}

std::string FailureLine(const TransferJob& job, const Error& error, bool cancelled,
                        const std::optional<Features::TransferStatus>& row) {
  std::string line = job.stateDescription.empty() ? "worker failed"
                                                  : std::string("file receive result=") +
                                                        (cancelled ? "cancelled" : "failed");
  line += " transfer=" + job.transferIdText;
  line += " offer=" + FileTransferIdToHex(job.request.offerId);
  line += " generation=" + std::to_string(job.session);
  // Only a destination job carries the pasted marker copy and its folder.
  line += job.paste ? " direction=receive" : " direction=send";
  line += std::string(" operation=") + (job.request.operation == 1 ? "cut" : "copy");
  line += " destination=\"" + (job.paste ? Utf16ToUtf8(job.paste->destination) : "") + "\"";
  line += std::string(" destinationCommitted=") + (job.destinationCommitted ? "1" : "0");
  if (row) {
    line += " phase=" + std::to_string(static_cast<std::uint32_t>(row->phase));
    line += " transferredBytes=" + std::to_string(row->transferredBytes);
    line += " totalBytes=" + std::to_string(row->totalBytes);
    line += std::string(" totalKnown=") + (row->totalKnown ? "1" : "0");
  }
  if (!job.stateDescription.empty()) line += " " + job.stateDescription;
  line += " protocolError=" + std::to_string(error.code);
  line += " reason=\"" + error.message + "\"";
  return line;
}

}  // namespace

void FailJob(TransferJob& job, const Error& given, const ControlSender& sendControl,
             Features::TransferStatusBoard& board, TransferClock::TimePoint now) {
  const std::string transferId = job.transferIdText;
  // Read once: the session's end may set the flags while this runs, and the row, the peer and
  // the log must tell one story (a failure that came first stays a failure, which the
  // session's end then reads as the disconnection it was).
  const bool cancelledBefore = job.cancel;
  // A job stopped by its session's end was not cancelled by anyone: it is logged as what
  // happened, not as the "transfer cancelled" its wait ended with.
  const bool disconnected = job.sessionEnded && cancelledBefore;
  const Error error = disconnected && given.code == ErrorCode::kCancelled
                          ? Error(ErrorCode::kFailed, "session ended")
                          : given;
  const bool cancelled = !disconnected && (cancelledBefore || error.code == ErrorCode::kCancelled);
  LogFileTransfer(FailureLine(job, error, cancelled, RowOf(board, transferId)),
                  cancelled || disconnected ? Network::kLogInfo : Network::kLogError);
  job.holdActive = false;

  if (disconnected) {
    board.Table().SetPhase(transferId, Features::TransferPhase::kCancelled,
                           Features::kDisconnectedDetail);
    return;
  }
  if (error.code == ErrorCode::kCancelled && !cancelledBefore) {
    // The transfer cancelled itself (a conflict answered with Cancel): the peer is told, as
    // it would be for the user's cancel.
    FileTransferPacket cancel = job.request;
    cancel.type = FileTransferType::kCancel;
    cancel.code = 1;
    sendControl(job.session, cancel);
    job.cancel = true;
  }
  if (cancelled) {
    board.Table().SetPhase(transferId, Features::TransferPhase::kCancelled,
                           Features::kJobCancelledDetail);
    return;
  }

  FileTransferPacket reply = job.request;
  reply.type = FileTransferType::kError;
  reply.code = error.code;
  reply.entry = 0;
  reply.text = error.message.size() > kMaxStringBytes ? "file transfer failed" : error.message;
  sendControl(job.session, reply);
  board.SetStatusText(Features::kStatusFailedPrefix + Utf8ToUtf16(reply.text), Network::kLogError,
                      false);
  const std::wstring shown = Features::ReadableFailure(reply.text);
  if (Features::IsConnectionFailure(error.message)) {
    board.Table().SetConnectionFailure(transferId, shown, now);
  } else {
    board.Table().SetPhase(transferId, Features::TransferPhase::kFailed, shown);
  }
}

}  // namespace Quillbay::Components::Files
