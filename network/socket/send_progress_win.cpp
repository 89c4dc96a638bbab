// Windows: SIO_TCP_INFO (Windows 10 1703 and later) with TCP_INFO_v0. Of what was sent, the
// bytes the peer acknowledged are those out, less those sent again, less those still in
// flight; the count only grows while the peer takes data.
#include <winsock2.h>
#include <windows.h>
#include <mstcpip.h>

#include <cstddef>
#include <cstdint>

#include "network/socket/send_progress.h"

namespace Quillbay::Network {
namespace {

// As Microsoft documents them for Windows 10 1703 (NTDDI_WIN10_RS2). The SDK's headers declare
// them only for programs that require that version; this one runs on earlier ones too, where
// the call fails and the bytes `send` accepted serve instead.
constexpr DWORD kSioTcpInfo = _WSAIORW(IOC_VENDOR, 39);

struct TcpInfoV0 {
  std::int32_t state;  // TCPSTATE.
  ULONG mss;
  ULONG64 connectionTimeMs;
  BOOLEAN timestampsEnabled;
  ULONG rttUs;
  ULONG minRttUs;
  ULONG bytesInFlight;
  ULONG cwnd;
  ULONG sndWnd;
  ULONG rcvWnd;
  ULONG rcvBuf;
  ULONG64 bytesOut;
  ULONG64 bytesIn;
  ULONG bytesReordered;
  ULONG bytesRetrans;
  ULONG fastRetrans;
  ULONG dupAcksIn;
  ULONG timeoutEpisodes;
  UCHAR synRetrans;
};
static_assert(offsetof(TcpInfoV0, bytesOut) == 48 && sizeof(TcpInfoV0) == 88,
              "the layout of TCP_INFO_v0");

}  // namespace

std::optional<std::uint64_t> DeliveryProgress(SocketHandle socket) {
  DWORD version = 0;
  TcpInfoV0 info{};
  DWORD returned = 0;
  if (WSAIoctl(static_cast<SOCKET>(socket), kSioTcpInfo, &version, sizeof version, &info,
               sizeof info, &returned, nullptr, nullptr) != 0) {
    return std::nullopt;
  }
  if (returned < sizeof info) {
    // Not the structure asked for: no count, and an error that says so.
    WSASetLastError(WSAEMSGSIZE);
    return std::nullopt;
  }
  return info.bytesOut - info.bytesRetrans - info.bytesInFlight;
}

}  // namespace Quillbay::Network
