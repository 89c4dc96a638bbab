// Linux: TCP_INFO's counts of acknowledged bytes and of delivered segments, which counts the
// selectively acknowledged ones too (the C library's copy of the structure lacks the fields,
// so the kernel's own header gives them).
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "network/socket/send_progress.h"

namespace Quillbay::Network {

std::optional<std::uint64_t> DeliveryProgress(SocketHandle socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_delivered) + sizeof info.tcpi_delivered) {
    return std::nullopt;
  }
  // Both only grow, so their sum grows whenever either does.
  return info.tcpi_bytes_acked + info.tcpi_delivered;
}

}  // namespace Quillbay::Network
