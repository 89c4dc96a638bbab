#pragma once
// How a transfer job ends when it failed or was cancelled: one log line that says what failed
// and where, word to the peer (FCAN when the transfer cancelled itself, FERR with the code and
// message otherwise) and the row's final phase. Runs on the job's thread or the manager's
// event thread.

#include <cstdint>
#include <functional>

#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/protocol/file_transfer_result.h"
#include "features/file_transfer/transfer_job.h"
#include "features/file_transfer/transfer_status_board.h"

namespace Quillbay::Components::Files {

// Sends a control packet on a peer session; false when it could not be queued.
using ControlSender = std::function<bool(std::uint64_t session, const FileTransferPacket& packet)>;

// The longest FERR text; a longer message is sent as "file transfer failed".
inline constexpr std::size_t kMaxErrorReplyBytes = 4096;

void FailJob(TransferJob& job, const Error& error, const ControlSender& sendControl,
             Features::TransferStatusBoard& board);

}  // namespace Quillbay::Components::Files
