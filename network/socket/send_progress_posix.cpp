// Linux: TCP_INFO's count of acknowledged bytes (the C library's copy of the structure lacks
// the field, so the kernel's own header gives it). A send that timed out there left the socket
// as it was and may be repeated.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "network/socket/send_progress.h"

namespace Quillbay::Network {

std::optional<std::uint64_t> AcknowledgedBytes(SocketHandle socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return std::nullopt;
  }
  return info.tcpi_bytes_acked;
}

}  // namespace Quillbay::Network
