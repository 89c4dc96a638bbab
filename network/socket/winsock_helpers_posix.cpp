#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace {

// errno values and the Winsock codes that name the same condition.
constexpr std::pair<int, int> kErrnoToWinsock[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EMSGSIZE, WSAEMSGSIZE},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

}  // namespace

int WSAGetLastError() noexcept {
  const int error = errno;
  for (const auto& [posix, winsock] : kErrnoToWinsock) {
    if (posix == error) return winsock;
  }
  return error;
}

void WSASetLastError(int code) noexcept {
  for (const auto& [posix, winsock] : kErrnoToWinsock) {
    if (winsock == code) {
      errno = posix;
      return;
    }
  }
  errno = code;
}

namespace Quillbay::Network {

bool EnsureWinsock() { return true; }
int WinsockStartupResult() { return 0; }

void CloseSocket(SocketHandle socket) {
  if (socket == INVALID_SOCKET) return;
  shutdown(static_cast<int>(socket), SHUT_RDWR);
  closesocket(socket);
}

void ShutdownSocket(SocketHandle socket) {
  // On Linux a shutdown alone ends a blocked recv (it returns 0) and a blocked send (EPIPE).
  if (socket != INVALID_SOCKET) shutdown(static_cast<int>(socket), SHUT_RDWR);
}

std::string FormatWinsockError(const std::string& prefix, int code) {
  for (const auto& [posix, winsock] : kErrnoToWinsock) {
    if (winsock == code) return prefix + ": " + std::strerror(posix);
  }
  return prefix + ": Winsock error " + std::to_string(code);
}

std::string FormatAddressInfoError(int code) { return gai_strerror(code); }

int LastSocketError() { return WSAGetLastError(); }
void SetLastSocketError(int code) { WSASetLastError(code); }

namespace {

bool SetTimeout(SocketHandle socket, int option, std::uint32_t timeoutMs) {
  timeval value{static_cast<time_t>(timeoutMs / 1000),
                static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  return setsockopt(static_cast<int>(socket), SOL_SOCKET, option, &value, sizeof value) == 0;
}

}  // namespace

bool SetSendTimeoutMs(SocketHandle socket, std::uint32_t timeoutMs) {
  return SetTimeout(socket, SO_SNDTIMEO, timeoutMs);
}

bool SetReceiveTimeoutMs(SocketHandle socket, std::uint32_t timeoutMs) {
  return SetTimeout(socket, SO_RCVTIMEO, timeoutMs);
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking) {
  const int fd = static_cast<int>(socket);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool LimitUnsentBytes(SocketHandle socket, std::uint32_t bytes) {
  const int value = static_cast<int>(bytes);
  return setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value,
                    sizeof value) == 0;
}

bool SetExclusiveAddressUse(SocketHandle) { return true; }

bool SetIpv6UnicastInterface(SocketHandle socket, std::uint32_t interfaceIndex) {
  const std::uint32_t value = htonl(interfaceIndex);
  return setsockopt(static_cast<int>(socket), IPPROTO_IPV6, IPV6_UNICAST_IF, &value,
                    sizeof value) == 0;
}

bool TakeSocketError(SocketHandle socket, int& code) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    return false;
  code = error;
  for (const auto& [posix, winsock] : kErrnoToWinsock) {
    if (posix == error) code = winsock;
  }
  return true;
}

SocketWait WaitForSocket(SocketHandle socket, bool forWrite, std::int64_t timeoutMs) {
  pollfd entry{static_cast<int>(socket), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  if (timeoutMs < 0) timeoutMs = 0;
  const int limit = timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
  int result;
  do {
    result = poll(&entry, 1, limit);
  } while (result < 0 && errno == EINTR);
  if (result == 0) {
    errno = ETIMEDOUT;
    return SocketWait::kTimedOut;
  }
  return result < 0 ? SocketWait::kFailed : SocketWait::kReady;
}

}  // namespace Quillbay::Network
