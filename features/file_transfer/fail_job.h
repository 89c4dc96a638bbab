#pragma once
// How a transfer job ends when it failed or was cancelled: one log line that says what failed
// and where, word to the peer (FCAN when the transfer cancelled itself, FERR with the code and
// message otherwise; a message longer than a packet's string may be goes as "file transfer
// failed") and the row's final phase: "Disconnected…" for a job that its session's end stopped,
// the cancelled text for another cancelled job, else the failure as a user reads it
// (ReadableFailure), which the peer's own error or the session's end may still replace for a
// while when it was the job's own connection that failed. Runs on the job's thread or the
// manager's event thread; `now` is the manager's clock.

#include "components/files/protocol/file_transfer_result.h"
#include "features/file_transfer/control_sender.h"
#include "features/file_transfer/transfer_clock.h"
#include "features/file_transfer/transfer_job.h"
#include "features/file_transfer/transfer_status_board.h"

namespace Quillbay::Components::Files {

void FailJob(TransferJob& job, const Error& error, const ControlSender& sendControl,
             Features::TransferStatusBoard& board, TransferClock::TimePoint now);

}  // namespace Quillbay::Components::Files
