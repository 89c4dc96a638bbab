// Windows: no count is read here, so a send that finds no room for a whole 200 ms slice fails
// there, however the peer is doing.
#include "network/socket/send_progress.h"

namespace Quillbay::Network {

std::optional<std::uint64_t> DeliveryProgress(SocketHandle) { return std::nullopt; }

}  // namespace Quillbay::Network
