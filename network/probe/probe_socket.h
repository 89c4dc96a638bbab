#pragma once
// Blocking socket steps shared by both sides of the reachability probe. Each call waits at
// most the socket's own time-outs; nothing is kept between calls; any thread.

#include <cstdint>
#include <vector>

#include "network/probe/probe_message.h"
#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// `seconds` as whole milliseconds, clamped to 1 ms ... 60 s: every probe wait stays bounded,
// and a value that is not a number counts as the minimum.
std::uint32_t ClampProbeTimeoutMs(double seconds);

// Sets SO_RCVTIMEO, then SO_SNDTIMEO, to ClampProbeTimeoutMs(seconds); true only when both
// succeed.
bool SetProbeSocketTimeouts(SocketHandle socket, double seconds);

// Reads one probe frame of `expectedType`: the 8-byte header, then, only when the header is
// valid, of that type and 29 to 284 bytes long, its payload, which must decode. Partial
// receives are joined; a close, time-out or error fails. `message` is filled only on success.
bool ReadProbeFrame(SocketHandle socket, std::uint32_t expectedType, ProbeMessage& message);

// Sends all of `bytes`, joining partial sends; false on the first send that sends nothing.
bool SendProbeBytes(SocketHandle socket, const std::vector<std::uint8_t>& bytes);

}  // namespace Quillbay::Network
