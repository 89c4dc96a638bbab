#include "tests/network/support/tls_record_relay.h"

#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network::Testing {
namespace {

constexpr std::size_t kRecordHeaderBytes = 5;
constexpr std::uint8_t kApplicationData = 23;

bool SendAll(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const int sent = static_cast<int>(
        send(socket, reinterpret_cast<const char*>(data), static_cast<int>(size), MSG_NOSIGNAL));
    if (sent < 1) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

TlsRecordRelay::TlsRecordRelay(std::uint16_t serverPort, bool truncateFirstClientRecord)
    : truncateFirstClientRecord(truncateFirstClientRecord) {
  thread = std::thread([this, serverPort] {
    ScopedSocket accepted = listener.Accept();
    ScopedSocket connected = accepted.Valid() ? Connect(serverPort) : ScopedSocket();
    if (!connected.Valid()) return;
    {
      std::lock_guard lock(mutex);
      client = std::move(accepted);
      server = std::move(connected);
    }
    back = std::thread([this] { Pump(server.Get(), client.Get(), false); });
    Pump(client.Get(), server.Get(), true);
  });
}

TlsRecordRelay::~TlsRecordRelay() {
  {
    std::lock_guard lock(mutex);
    ShutdownSocket(client.Get());
    ShutdownSocket(server.Get());
  }
  thread.join();
  if (back.joinable()) back.join();
}

std::vector<std::size_t> TlsRecordRelay::ClientRecords() const {
  std::lock_guard lock(mutex);
  return clientRecords;
}

std::vector<std::size_t> TlsRecordRelay::ServerRecords() const {
  std::lock_guard lock(mutex);
  return serverRecords;
}

void TlsRecordRelay::Pump(SocketHandle from, SocketHandle to, bool fromClient) {
  std::vector<std::uint8_t> pending;
  bool truncate = fromClient && truncateFirstClientRecord;
  for (;;) {
    char chunk[16'384];
    const int received = static_cast<int>(recv(from, chunk, sizeof chunk, 0));
    if (received < 1) break;
    pending.insert(pending.end(), chunk, chunk + received);
    while (pending.size() >= kRecordHeaderBytes) {
      const std::size_t length = (std::size_t{pending[3]} << 8) | pending[4];
      const std::size_t whole = kRecordHeaderBytes + length;
      if (pending.size() < whole) break;
      std::size_t forwarded = whole;
      if (pending[0] == kApplicationData) {
        {
          std::lock_guard lock(mutex);
          (fromClient ? clientRecords : serverRecords).push_back(length);
        }
        if (truncate) {
          truncate = false;
          pending[3] = static_cast<std::uint8_t>((length - 1) >> 8);
          pending[4] = static_cast<std::uint8_t>(length - 1);
          forwarded = whole - 1;
        }
      }
      if (!SendAll(to, pending.data(), forwarded)) return;
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    }
  }
  ShutdownSend(to);
}

}  // namespace Quillbay::Network::Testing
