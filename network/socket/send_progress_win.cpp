// Windows: SIO_TCP_INFO (Windows 10 1703 and later) with TCP_INFO_v0. Of what was sent, the
// bytes the peer acknowledged are those out, less those sent again, less those still in
// flight; the count only grows while the peer takes data.
#include <winsock2.h>
#include <windows.h>
#include <mstcpip.h>

#include "network/socket/send_progress.h"

namespace Quillbay::Network {

std::optional<std::uint64_t> DeliveryProgress(SocketHandle socket) {
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD returned = 0;
  if (WSAIoctl(static_cast<SOCKET>(socket), SIO_TCP_INFO, &version, sizeof version, &info,
               sizeof info, &returned, nullptr, nullptr) != 0) {
    return std::nullopt;
  }
  if (returned < sizeof info) {
    // Not the structure asked for: no count, and an error that says so.
    WSASetLastError(WSAEMSGSIZE);
    return std::nullopt;
  }
  return info.BytesOut - info.BytesRetrans - info.BytesInFlight;
}

}  // namespace Quillbay::Network
