#pragma once
// The Winsock names for the socket calls of the network layer, on both builds. Include it
// from .cpp files only. On Windows it is <winsock2.h>; on the host build it maps SOCKET,
// closesocket, ioctlsocket and WSAGetLastError onto POSIX sockets, with errno turned into
// the Winsock code, so every log text keeps the numbers a Windows peer would show
// (10060 time-out, 10054 reset...). This is the one header where the platforms meet.

#include "network/socket/socket_handle.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

// Winsock never raises SIGPIPE, so sends may pass MSG_NOSIGNAL on both builds.
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

using SOCKET = Quillbay::Network::SocketHandle;
inline constexpr SOCKET INVALID_SOCKET = Quillbay::Network::kInvalidSocketHandle;
inline constexpr int SOCKET_ERROR = -1;
using u_long = unsigned long;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;

inline constexpr int SD_RECEIVE = SHUT_RD;
inline constexpr int SD_SEND = SHUT_WR;
inline constexpr int SD_BOTH = SHUT_RDWR;

#ifndef IPV6_UNICAST_IF
#define IPV6_UNICAST_IF 76  // Linux <linux/in6.h>: outgoing interface by index, network order.
#endif

// The Winsock code of the calling thread's last socket error (errno translated).
int WSAGetLastError() noexcept;
void WSASetLastError(int code) noexcept;

inline int closesocket(SOCKET s) { return ::close(static_cast<int>(s)); }
// Passes the value in and back out, as Winsock does: FIONBIO reads it, FIONREAD writes it.
inline int ioctlsocket(SOCKET s, long command, u_long* argument) {
  int value = static_cast<int>(*argument);
  const int result = ::ioctl(static_cast<int>(s), static_cast<unsigned long>(command), &value);
  if (result == 0) *argument = static_cast<u_long>(value);
  return result;
}
#endif
