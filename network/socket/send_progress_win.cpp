// Windows: a send that outlives SO_SNDTIMEO leaves the socket in an undefined state (part of
// the data may have gone), so it is never repeated, however the peer is doing; the time-out
// stays 200 ms per send there.
#include "network/socket/send_progress.h"

namespace Quillbay::Network {

std::optional<std::uint64_t> DeliveryProgress(SocketHandle) { return std::nullopt; }

}  // namespace Quillbay::Network
