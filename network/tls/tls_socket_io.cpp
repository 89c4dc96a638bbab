#include "network/tls/tls_socket_io.h"

#include <cstdio>

#include "network/socket/socket_compat.h"

namespace Quillbay::Network {
namespace {

// The socket is blocking, so a would-block result can only be the expiry of SO_RCVTIMEO or
// SO_SNDTIMEO. Winsock reports that as WSAETIMEDOUT and Linux as EAGAIN; the texts keep the
// Winsock number on both builds.
int LastTlsSocketError() {
  const int code = WSAGetLastError();
  return code == WSAEWOULDBLOCK ? WSAETIMEDOUT : code;
}

bool MayRetry(int code, const std::function<bool()>& keepWaiting) {
  if (code == WSAEINTR) return true;
  return code == WSAETIMEDOUT && keepWaiting && keepWaiting();
}

}  // namespace

bool ReadTlsSocket(SocketHandle socket, std::vector<std::uint8_t>& target, std::string& error,
                   const std::function<bool()>& keepWaiting) {
  const std::size_t start = target.size();
  target.resize(start + kTlsSocketReadBytes);
  for (;;) {
    const int received =
        static_cast<int>(recv(socket, reinterpret_cast<char*>(target.data() + start),
                              static_cast<int>(kTlsSocketReadBytes), 0));
    if (received > 0) {
      target.resize(start + static_cast<std::size_t>(received));
      return true;
    }
    const int code = received == 0 ? 0 : LastTlsSocketError();
    if (received < 0 && MayRetry(code, keepWaiting)) continue;
    target.resize(start);
    if (received == 0 || code == WSAENOTSOCK || code == WSAECONNABORTED || code == WSAECONNRESET ||
        code == WSAESHUTDOWN) {
      error.clear();
    } else {
      error = TlsWinErrorFailure("TLS socket receive", code);
    }
    return false;
  }
}

bool WriteTlsSocket(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                    std::string& error, const std::function<bool()>& keepWaiting) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t piece =
        size - done < kTlsSocketWriteBytes ? size - done : kTlsSocketWriteBytes;
    const int sent = static_cast<int>(send(socket, reinterpret_cast<const char*>(data + done),
                                           static_cast<int>(piece), MSG_NOSIGNAL));
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent == 0) {
      error = "TLS socket closed during send";
      return false;
    }
    const int code = LastTlsSocketError();
    if (MayRetry(code, keepWaiting)) continue;
    error = TlsWinErrorFailure("TLS socket send", code);
    return false;
  }
  return true;
}

bool SendTlsRecords(SocketHandle socket, const std::uint8_t* data, std::size_t size,
                    std::size_t maxRecordPlaintext, const SealTlsRecord& seal, bool& failed,
                    std::string& error, const std::function<bool()>& keepWaiting,
                    const std::function<void()>& onActivity) {
  if (size == 0) return true;
  if (failed) {
    error = kTlsSendUnusable;
    return false;
  }
  if (maxRecordPlaintext == 0) {
    error = kTlsNotEstablished;
    return false;
  }
  std::vector<std::uint8_t> record;
  for (std::size_t done = 0; done < size;) {
    const std::size_t chunk = size - done < maxRecordPlaintext ? size - done : maxRecordPlaintext;
    if (!seal(data + done, chunk, record, error) ||
        !WriteTlsSocket(socket, record.data(), record.size(), error, keepWaiting)) {
      failed = true;
      return false;
    }
    done += chunk;
    if (onActivity) onActivity();
  }
  return true;
}

std::string TlsStatusFailure(const std::string& operation, std::uint32_t status) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(status));
  return operation + " failed status=0x" + hex;
}

std::string TlsWinErrorFailure(const std::string& operation, long long code) {
  return operation + " failed winError=" + std::to_string(code);
}

}  // namespace Quillbay::Network
