// The client half of the interop tests between the builds: built by the windows build, run
// under Wine by the host build's tls_interop_posix_test.cpp against a server of its own.
// Prints what it saw as "name=value" lines; exits 0 when its part went as planned.
//
//   tls_interop_client connection PORT   TcpConnection to [::1]:PORT; echoes every packet
//                                        until the server closes.
//   tls_interop_client close PORT        TcpConnection to [::1]:PORT; closes it while its
//                                        receive thread waits for data.
//   tls_interop_client records PORT      TlsSocket over a plain socket: reads 10 bytes, sends
//                                        its record size (4 bytes) and then one byte more than
//                                        a record holds, then waits for the server's TCP close.
//   tls_interop_client manager PORT      NetworkManager, with a server of its own on a free
//                                        port, connects to [::1]:PORT and sends that port in a
//                                        "PORT" frame; prints the frames that come until a
//                                        "DONE" frame, then disconnects and stops.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/base/byte_order.h"
#include "network/framing/four_cc.h"
#include "network/network_manager.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tcp/tcp_connection.h"
#include "network/tls/tls_socket.h"

namespace Quillbay::Network {
namespace {

constexpr std::uint32_t kWaitMs = 60'000;

std::string Hex(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", data[i]);
    text += pair;
  }
  return text;
}

void Print(const std::string& name, const std::string& value) {
  std::printf("%s=%s\n", name.c_str(), value.c_str());
  std::fflush(stdout);
}

class EchoListener : public TcpConnectionListener {
 public:
  void OnConnected(TcpConnection&) override {}
  void OnPacket(TcpConnection& connection, std::unique_ptr<Packet> packet) override {
    const bool sent = connection.Send(*packet);
    std::lock_guard lock(mutex);
    echoed += sent ? 1 : 0;
  }
  void OnDisconnected(TcpConnection&) override {
    std::lock_guard lock(mutex);
    disconnected = true;
    changed.notify_all();
  }
  void OnError(TcpConnection&, const std::string& message) override { Print("error", message); }

  bool Disconnected() {
    std::lock_guard lock(mutex);
    return disconnected;
  }
  bool WaitForDisconnect() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return disconnected; });
  }
  int Echoed() {
    std::lock_guard lock(mutex);
    return echoed;
  }

 private:
  std::mutex mutex;  // Guards echoed and disconnected.
  std::condition_variable changed;
  int echoed = 0;
  bool disconnected = false;
};

int RunConnection(std::uint16_t port) {
  auto listener = std::make_shared<EchoListener>();
  auto connection = std::make_shared<TcpConnection>(nullptr);
  connection->SetListener(listener);
  if (!connection->Connect("::1", port, 5000, 0)) return 1;
  Print("local", Hex(connection->LocalPublicKeySha256().data(), 32));
  Print("peer", Hex(connection->PeerPublicKeySha256().data(), 32));
  if (!connection->BeginReceiving()) return 1;
  const bool closed = listener->WaitForDisconnect();
  Print("echoed", std::to_string(listener->Echoed()));
  connection->Close();
  return closed ? 0 : 1;
}

// Close must wake the receive thread blocked in its read, join it, and report nothing.
int RunClose(std::uint16_t port) {
  auto listener = std::make_shared<EchoListener>();
  auto connection = std::make_shared<TcpConnection>(nullptr);
  connection->SetListener(listener);
  if (!connection->Connect("::1", port, 5000, 0) || !connection->BeginReceiving()) return 1;
  connection->Close();
  Print("closed", "yes");
  Print("disconnected", listener->Disconnected() ? "yes" : "no");
  return 0;
}

// Everything a NetworkManager tells its listener, for the "manager" mode.
class ManagerEvents : public NetworkListener {
 public:
  void OnConnectionReady(std::shared_ptr<TcpConnection> connection) override {
    std::lock_guard lock(mutex);
    ready.push_back(connection.get());
  }
  void OnConnectionClosed(TcpConnection&) override {
    std::lock_guard lock(mutex);
    ++closed;
  }
  void OnConnectionError(TcpConnection&, const std::string& message) override {
    Print("error", message);
  }
  void OnPacket(TcpConnection&, std::unique_ptr<Packet> packet) override {
    std::vector<std::uint8_t> payload;
    packet->SerializePayload(payload);
    std::lock_guard lock(mutex);
    if (packet->Type() == FourCC("DONE")) {
      done = true;
      changed.notify_all();
    } else {
      packets += "," + std::to_string(packet->Type()) + ":" + Hex(payload.data(), payload.size());
    }
  }
  void OnNetworkError(const std::string& message) override { Print("error", message); }

  bool WaitForDone() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return done; });
  }
  std::vector<const TcpConnection*> Ready() {
    std::lock_guard lock(mutex);
    return ready;
  }
  int Closed() {
    std::lock_guard lock(mutex);
    return closed;
  }
  std::string Packets() {
    std::lock_guard lock(mutex);
    return packets;
  }

 private:
  std::mutex mutex;  // Guards everything below.
  std::condition_variable changed;
  std::vector<const TcpConnection*> ready;
  int closed = 0;
  bool done = false;
  std::string packets;  // ",type:hex" for each frame but DONE.
};

int RunManager(std::uint16_t port) {
  auto events = std::make_shared<ManagerEvents>();
  NetworkManager manager(nullptr);
  manager.SetListener(events);
  if (!manager.Initialize({"quillbay-clipboard-wine-peer", 0, true})) return 1;
  const std::shared_ptr<TcpConnection> connection = manager.Connect("::1", port, 0);
  if (!connection) return 1;
  Print("local", Hex(connection->LocalPublicKeySha256().data(), 32));
  Print("peer", Hex(connection->PeerPublicKeySha256().data(), 32));
  const bool readyFirst = events->Ready() == std::vector<const TcpConnection*>{connection.get()};
  Print("ready", readyFirst ? "yes" : "no");
  std::vector<std::uint8_t> serverPort;
  AppendBigEndian16(serverPort, manager.TcpPort());
  if (!connection->Send(RawPacket(FourCC("PORT"), std::move(serverPort)))) return 1;
  const bool done = events->WaitForDone();
  Print("packets", events->Packets());
  manager.Disconnect(connection);
  manager.Stop();
  Print("closed", std::to_string(events->Closed()));
  return done ? 0 : 1;
}

int RunRecords(std::uint16_t port) {
  EnsureWinsock();
  const SOCKET socket = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
  SetReceiveTimeoutMs(socket, kWaitMs);
  SetSendTimeoutMs(socket, kWaitMs);
  TlsSocket tls;
  std::string error;
  if (!tls.Handshake(socket, false, error)) {
    Print("error", error);
    return 1;
  }
  Print("local", Hex(tls.LocalPublicKeySha256().data(), 32));
  Print("peer", Hex(tls.PeerPublicKeySha256().data(), 32));

  std::uint8_t received[10];
  int pieces = 0;
  if (!tls.Receive(received, sizeof received, error, {}, [&] { ++pieces; })) {
    Print("error", error);
    return 1;
  }
  Print("received", Hex(received, sizeof received));
  Print("activity", std::to_string(pieces));

  const std::size_t size = tls.MaxRecordPlaintext() + 1;
  std::uint8_t announced[4];
  WriteBigEndian32(announced, static_cast<std::uint32_t>(size));
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  int records = 0;
  if (!tls.Send(announced, sizeof announced, error, {}, {}) ||
      !tls.Send(bytes.data(), bytes.size(), error, {}, [&] { ++records; })) {
    Print("error", error);
    return 1;
  }
  Print("sentRecords", std::to_string(records));

  std::uint8_t byte = 0;
  error = "untouched";
  const bool more = tls.Receive(&byte, 1, error, {}, {});
  Print("closed", more ? "no" : "yes");
  Print("closeError", "\"" + error + "\"");
  CloseSocket(socket);
  return 0;
}

}  // namespace
}  // namespace Quillbay::Network

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tls_interop_client connection|close|records|manager PORT\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
  if (mode == "connection") return Quillbay::Network::RunConnection(port);
  if (mode == "close") return Quillbay::Network::RunClose(port);
  if (mode == "records") return Quillbay::Network::RunRecords(port);
  if (mode == "manager") return Quillbay::Network::RunManager(port);
  return 2;
}
