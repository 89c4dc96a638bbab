#pragma once
// Small socket utilities shared by every socket-using part of the network layer.

#include <cstdint>
#include <string>

#include "network/socket/socket_handle.h"

namespace Quillbay::Network {

// Starts Winsock 2.2 once per process and remembers the result (always true on the host).
bool EnsureWinsock();
// The same start-up, as WSAStartup's result: 0 once Winsock runs, else its error code.
int WinsockStartupResult();

// Shuts both directions down, then closes. Does nothing for the invalid handle.
void CloseSocket(SocketHandle socket);

// Shuts both directions down and wakes every thread blocked in a call on the socket, but
// keeps the handle open: a thread still inside send or recv must not find the number reused
// by another socket. Does nothing for the invalid handle.
void ShutdownSocket(SocketHandle socket);

// prefix + ": " + the system's text for a Winsock code without trailing line breaks, or
// "Winsock error " + code when the system has no text.
std::string FormatWinsockError(const std::string& prefix, int code);

// The system's one-line text for a getaddrinfo result code.
std::string FormatAddressInfoError(int code);

// The calling thread's last socket error as a Winsock code, and setting it.
int LastSocketError();
void SetLastSocketError(int code);

// SO_SNDTIMEO / SO_RCVTIMEO in milliseconds; 0 means no limit.
bool SetSendTimeoutMs(SocketHandle socket, std::uint32_t timeoutMs);
bool SetReceiveTimeoutMs(SocketHandle socket, std::uint32_t timeoutMs);

bool SetNonBlocking(SocketHandle socket, bool nonBlocking);

// Keeps what the system holds of a TCP socket's data, not yet sent, near `bytes`: a send
// then waits for room instead of queueing seconds of a slow link's data, and a small frame
// written after a large one leaves soon after the large one's last byte was written. Linux
// takes TCP_NOTSENT_LOWAT; Windows already sizes a socket's send buffer to its ideal send
// backlog (about what the link holds in flight) unless SO_SNDBUF is set, so nothing is set
// there.
bool LimitUnsentBytes(SocketHandle socket, std::uint32_t bytes);

// SO_EXCLUSIVEADDRUSE on Windows, so no other socket can bind the same port while this one
// holds it. Linux refuses such a bind already unless both sockets ask to share; true there.
bool SetExclusiveAddressUse(SocketHandle socket);

// IPV6_UNICAST_IF: sends leave through the interface with this IPv6 index (0 clears it).
// Windows takes the index in host order, Linux in network order.
bool SetIpv6UnicastInterface(SocketHandle socket, std::uint32_t interfaceIndex);

// Reads and clears SO_ERROR, the outcome of a non-blocking connect, as a Winsock code.
// False when the option cannot be read (LastSocketError then says why).
bool TakeSocketError(SocketHandle socket, int& code);

enum class SocketWait { kReady, kTimedOut, kFailed };

// Waits until the socket is readable (forWrite false) or writable (forWrite true), or has
// an error or hang-up pending. Windows reports a refused non-blocking connect only through
// the exception set, so that set is always watched.
SocketWait WaitForSocket(SocketHandle socket, bool forWrite, std::int64_t timeoutMs);

}  // namespace Quillbay::Network
