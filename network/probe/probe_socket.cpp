#include "network/probe/probe_socket.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "network/framing/frame_header.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {
namespace {

constexpr double kMinTimeoutMs = 1.0;
constexpr double kMaxTimeoutMs = 60'000.0;

bool ReceiveExact(SocketHandle socket, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const int received = static_cast<int>(
        recv(socket, reinterpret_cast<char*>(data + done), static_cast<int>(size - done), 0));
    if (received < 1) return false;
    done += static_cast<std::size_t>(received);
  }
  return true;
}

}  // namespace

std::uint32_t ClampProbeTimeoutMs(double seconds) {
  const double milliseconds = std::isnan(seconds) ? kMinTimeoutMs : seconds * 1000.0;
  return static_cast<std::uint32_t>(std::clamp(milliseconds, kMinTimeoutMs, kMaxTimeoutMs));
}

bool SetProbeSocketTimeouts(SocketHandle socket, double seconds) {
  const std::uint32_t timeoutMs = ClampProbeTimeoutMs(seconds);
  return SetReceiveTimeoutMs(socket, timeoutMs) && SetSendTimeoutMs(socket, timeoutMs);
}

bool ReadProbeFrame(SocketHandle socket, std::uint32_t expectedType, ProbeMessage& message) {
  std::uint8_t headerBytes[kFrameHeaderSize];
  if (!ReceiveExact(socket, headerBytes, sizeof headerBytes)) return false;
  FrameHeader header;
  if (!ParseFrameHeader(headerBytes, sizeof headerBytes, header)) return false;
  // The length is checked before anything more is read, so a peer cannot make us read or
  // allocate beyond the largest probe frame.
  if (header.type != expectedType || header.length < kMinProbeFrameLength ||
      header.length > kMaxProbeFrameLength) {
    return false;
  }
  std::vector<std::uint8_t> payload(header.length - kFrameHeaderSize);
  if (!ReceiveExact(socket, payload.data(), payload.size())) return false;
  return DecodeProbeMessage(payload, message);
}

bool SendProbeBytes(SocketHandle socket, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int sent =
        static_cast<int>(send(socket, reinterpret_cast<const char*>(bytes.data() + done),
                              static_cast<int>(bytes.size() - done), MSG_NOSIGNAL));
    if (sent < 1) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace Quillbay::Network
