#pragma once
// A socket as it appears in our interfaces, without any system header: the Winsock SOCKET
// type is an unsigned pointer-sized integer, and on the host build a file descriptor is kept
// in the same type (-1 becomes the all-ones invalid value, as INVALID_SOCKET is on Windows).

#include <cstdint>

namespace Quillbay::Network {

using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kInvalidSocketHandle = ~SocketHandle{0};

}  // namespace Quillbay::Network
