// Bulk frames through a pair of TcpConnections over the IPv6 loopback, in MB/s (10^6 bytes),
// printed beside this machine's own AES-256-GCM rate from `openssl speed` taken in the same
// run: the TLS 1.2 session negotiates an AES-GCM suite, so that rate is what one core's cipher
// allows, and the gap to it is what framing, records and sockets cost.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/framing/four_cc.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "network/tcp/tcp_connection.h"
#include "network/tls/tls_identity_posix.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Network {
namespace {

// File-transfer data frames: the bulk traffic, and not logged one line each.
constexpr std::uint32_t kFrameType = FourCC("FDAT");
constexpr std::size_t kBytesPerIteration = std::size_t{64} << 20;

class CountingListener : public TcpConnectionListener {
 public:
  void OnConnected(TcpConnection&) override {}
  void OnPacket(TcpConnection&, std::unique_ptr<Packet>) override {
    std::lock_guard lock(mutex);
    ++frames;
    arrived.notify_all();
  }
  void OnDisconnected(TcpConnection&) override {}
  void OnError(TcpConnection&, const std::string& message) override {
    std::fprintf(stderr, "connection error: %s\n", message.c_str());
  }

  void WaitFor(std::uint64_t count) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return frames >= count; });
  }

 private:
  std::mutex mutex;  // Guards frames.
  std::condition_variable arrived;
  std::uint64_t frames = 0;
};

struct LoopbackPair {
  std::shared_ptr<TcpConnection> client = std::make_shared<TcpConnection>(nullptr);
  std::shared_ptr<TcpConnection> server = std::make_shared<TcpConnection>(nullptr);
  std::shared_ptr<CountingListener> sink = std::make_shared<CountingListener>();
  bool open = false;

  LoopbackPair() {
    const SOCKET listening = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 1) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      closesocket(listening);
      return;
    }
    server->SetListener(sink);
    bool started = false;
    std::thread accepting([&] {
      const SOCKET accepted = accept(listening, nullptr, nullptr);
      started = server->Start(accepted, "::1", 0, true);
      if (!started) CloseSocket(accepted);
    });
    const bool connected = client->Connect("::1", ntohs(address.sin6_port), 5000, 0);
    if (!connected) ShutdownSocket(listening);  // Ends the accept.
    accepting.join();
    closesocket(listening);
    open = connected && started && server->BeginReceiving() && client->BeginReceiving();
  }
};

// Sends `framesPerIteration` frames per iteration and waits until all have arrived.
template <typename SendOne>
void RunBulk(benchmark::State& state, std::size_t payloadBytes, SendOne sendOne) {
  LoopbackPair pair;
  if (!pair.open) {
    state.SkipWithError("no loopback TLS connection");
    return;
  }
  const std::uint64_t framesPerIteration = kBytesPerIteration / payloadBytes;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < framesPerIteration; ++i) {
      if (!sendOne(*pair.client)) {
        state.SkipWithError("send failed");
        return;
      }
    }
    sent += framesPerIteration;
    pair.sink->WaitFor(sent);
  }
  const double bytes = static_cast<double>(sent * (payloadBytes + 8));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

// The whole path: Send encodes the packet, the receiver builds a packet from the frame.
void BulkFrames(benchmark::State& state) {
  const auto payloadBytes = static_cast<std::size_t>(state.range(0));
  const RawPacket packet(kFrameType, std::vector<std::uint8_t>(payloadBytes, 0x5A));
  RunBulk(state, payloadBytes, [&](TcpConnection& client) { return client.Send(packet); });
}

// The same without the sender's encoding: a frame encoded once, sent with SendRaw.
void BulkEncodedFrames(benchmark::State& state) {
  const auto payloadBytes = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> frame =
      RawPacket(kFrameType, std::vector<std::uint8_t>(payloadBytes, 0x5A)).Encode();
  RunBulk(state, payloadBytes,
          [&](TcpConnection& client) { return client.SendRaw(frame.data(), frame.size(), false); });
}

BENCHMARK(BulkFrames)
    ->Arg(16 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BulkEncodedFrames)
    ->Arg(16 << 10)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// This machine's AES-256-GCM rate on 16 KiB blocks, one core, as `openssl speed` measures it.
void PrintAesGcmRate() {
  FILE* speed = popen("openssl speed -evp aes-256-gcm -bytes 16384 -seconds 3 2>/dev/null", "r");
  if (speed == nullptr) return;
  std::string last;
  char line[512];
  while (std::fgets(line, sizeof line, speed) != nullptr) {
    if (std::string(line).rfind("AES-256-GCM", 0) == 0) last = line;
  }
  pclose(speed);
  const auto space = last.find_last_of(' ');
  const double kiloBytesPerSecond =
      last.empty() ? 0.0 : std::strtod(last.c_str() + space + 1, nullptr);
  if (kiloBytesPerSecond <= 0.0) {
    std::printf("AES-256-GCM (openssl speed): not available\n");
    return;
  }
  // openssl speed counts in 1000s of bytes per second.
  std::printf("AES-256-GCM (openssl speed -evp aes-256-gcm, 16 KiB blocks, one core): %.0f MB/s\n",
              kiloBytesPerSecond * 1000.0 / 1e6);
}

}  // namespace
}  // namespace Quillbay::Network

int main(int argc, char** argv) {
  const Quillbay::Testing::TempFolder identityFolder;
  Quillbay::Network::SetTlsIdentityFolderForTesting(identityFolder.Path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Quillbay::Network::PrintAesGcmRate();
  benchmark::Shutdown();
  return 0;
}
