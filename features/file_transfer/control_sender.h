#pragma once
// How the file-transfer code sends a control packet on a peer session: the service hands
// each manager one that reaches the session layer. Callable from any thread.

#include <cstdint>
#include <functional>

#include "components/files/protocol/file_transfer_packet.h"

namespace Quillbay::Components::Files {

// False when the packet could not be queued for the session.
using ControlSender = std::function<bool(std::uint64_t session, const FileTransferPacket& packet)>;

}  // namespace Quillbay::Components::Files
