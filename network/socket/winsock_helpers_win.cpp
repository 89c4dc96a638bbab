// Win32: Winsock start-up, FormatMessageW for error texts, and select() waits.
#include <mutex>

#include "network/base/text_encoding.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {
namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return WideToUtf8Replacing(text);
}

}  // namespace

int WinsockStartupResult() {
  static const int result = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return result;
}

bool EnsureWinsock() { return WinsockStartupResult() == 0; }

void CloseSocket(SocketHandle socket) {
  if (socket == INVALID_SOCKET) return;
  shutdown(socket, SD_BOTH);
  closesocket(socket);
}

void ShutdownSocket(SocketHandle socket) {
  if (socket == INVALID_SOCKET) return;
  shutdown(socket, SD_BOTH);
  // Winsock does not promise that a shutdown completes a recv that is already waiting;
  // cancelling the socket's outstanding I/O does (the call fails with WSAEINTR or
  // WSA_OPERATION_ABORTED, which a closed connection's reader takes as the end).
  CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

std::string FormatWinsockError(const std::string& prefix, int code) {
  std::string text = SystemMessage(static_cast<DWORD>(code));
  if (text.empty()) text = "Winsock error " + std::to_string(code);
  return prefix + ": " + text;
}

std::string FormatAddressInfoError(int code) {
  std::string text = SystemMessage(static_cast<DWORD>(code));
  return text.empty() ? "Winsock error " + std::to_string(code) : text;
}

int LastSocketError() { return WSAGetLastError(); }
void SetLastSocketError(int code) { WSASetLastError(code); }

bool SetSendTimeoutMs(SocketHandle socket, std::uint32_t timeoutMs) {
  const DWORD value = timeoutMs;
  return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

bool SetReceiveTimeoutMs(SocketHandle socket, std::uint32_t timeoutMs) {
  const DWORD value = timeoutMs;
  return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

bool SetNonBlocking(SocketHandle socket, bool nonBlocking) {
  u_long value = nonBlocking ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &value) == 0;
}

bool LimitUnsentBytes(SocketHandle, std::uint32_t) { return true; }

bool SetExclusiveAddressUse(SocketHandle socket) {
  const BOOL on = TRUE;
  return setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                    sizeof on) == 0;
}

bool SetIpv6UnicastInterface(SocketHandle socket, std::uint32_t interfaceIndex) {
  const DWORD value = interfaceIndex;
  return setsockopt(socket, IPPROTO_IPV6, IPV6_UNICAST_IF, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

bool TakeSocketError(SocketHandle socket, int& code) {
  int error = 0;
  int length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return false;
  }
  code = error;
  return true;
}

SocketWait WaitForSocket(SocketHandle socket, bool forWrite, std::int64_t timeoutMs) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  if (timeoutMs < 0) timeoutMs = 0;
  timeval timeout{static_cast<long>(timeoutMs / 1000),
                  static_cast<long>((timeoutMs % 1000) * 1000)};
  const int result =
      select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &timeout);
  if (result == 0) {
    WSASetLastError(WSAETIMEDOUT);
    return SocketWait::kTimedOut;
  }
  return result == SOCKET_ERROR ? SocketWait::kFailed : SocketWait::kReady;
}

}  // namespace Quillbay::Network
