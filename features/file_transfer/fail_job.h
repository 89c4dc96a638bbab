#pragma once
// How a transfer job ends when it failed or was cancelled: one log line that says what failed
// and where, word to the peer (FCAN when the transfer cancelled itself, FERR with the code and
// message otherwise; a message longer than a packet's string may be goes as "file transfer
// failed") and the row's final phase. Runs on the job's thread or the manager's event thread.

#include "components/files/protocol/file_transfer_result.h"
#include "features/file_transfer/control_sender.h"
#include "features/file_transfer/transfer_job.h"
#include "features/file_transfer/transfer_status_board.h"

namespace Quillbay::Components::Files {

void FailJob(TransferJob& job, const Error& error, const ControlSender& sendControl,
             Features::TransferStatusBoard& board);

}  // namespace Quillbay::Components::Files
