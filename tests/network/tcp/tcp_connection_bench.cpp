// Bulk frames through a pair of TcpConnections over the IPv6 loopback, in MB/s (10^6 bytes),
// beside two references measured in the same run: plain TCP over [::1] carrying the same
// frame sizes (what the wire allows), and this machine's one-core AES-256-GCM rate from
// `openssl speed` (the TLS 1.2 session negotiates an AES-GCM suite, so that is what the cipher
// allows). The gap to them is what framing, records and buffers cost.
//
// Every case runs on a connection pair of its own, closed when the case ends, so the order of
// the cases changes no figure. With repetitions the table takes each case's median.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
constexpr std::uint64_t kWarmUpFrames = 2;
constexpr std::int64_t kFrameSizes[] = {16 << 10, 256 << 10, 1 << 20, 8 << 20};
constexpr char kTlsCase[] = "TcpConnectionFrames";
constexpr char kPlainCase[] = "PlainTcpFrames";

// A thread's time on a CPU and its time spent runnable but waiting for one, in seconds, from
// the scheduler's own counts.
struct ThreadTimes {
  double running = 0;
  double waitingForCpu = 0;
};

ThreadTimes TimesOf(pid_t thread) {
  std::ifstream stats("/proc/self/task/" + std::to_string(thread) + "/schedstat");
  std::uint64_t runningNs = 0, waitingNs = 0;
  stats >> runningNs >> waitingNs;
  return {static_cast<double>(runningNs) / 1e9, static_cast<double>(waitingNs) / 1e9};
}

// Counts what arrived, for the sender to wait on, and names the thread that receives.
class ArrivalCount {
 public:
  void Add() {
    const pid_t self = gettid();
    std::lock_guard lock(mutex);
    ++count;
    receiver = self;
    arrived.notify_all();
  }
  // The receiving thread, once something has arrived.
  pid_t WaitFor(std::uint64_t wanted) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return count >= wanted; });
    return receiver;
  }

 private:
  std::mutex mutex;  // Guards count and receiver.
  std::condition_variable arrived;
  std::uint64_t count = 0;
  pid_t receiver = 0;
};

class CountingListener : public TcpConnectionListener {
 public:
  void OnConnected(TcpConnection&) override {}
  void OnPacket(TcpConnection&, std::unique_ptr<Packet>) override { frames.Add(); }
  void OnDisconnected(TcpConnection&) override {}
  void OnError(TcpConnection&, const std::string& message) override {
    std::fprintf(stderr, "connection error: %s\n", message.c_str());
  }

  ArrivalCount frames;
};

// A connected TCP pair over [::1]; both invalid when it could not be made.
std::pair<SOCKET, SOCKET> LoopbackSockets() {
  const SOCKET listening = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listening, 1) == 0 &&
      getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    client = ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      server = accept(listening, nullptr, nullptr);
    }
  }
  closesocket(listening);
  if (server == INVALID_SOCKET) {
    CloseSocket(client);
    return {INVALID_SOCKET, INVALID_SOCKET};
  }
  return {client, server};
}

// Two TcpConnections over [::1], receiving; closed when the pair goes.
struct TlsPair {
  std::shared_ptr<TcpConnection> client = std::make_shared<TcpConnection>(nullptr);
  std::shared_ptr<TcpConnection> server = std::make_shared<TcpConnection>(nullptr);
  std::shared_ptr<CountingListener> sink = std::make_shared<CountingListener>();
  bool open = false;

  TlsPair() {
    const auto [clientSocket, serverSocket] = LoopbackSockets();
    if (clientSocket == INVALID_SOCKET) return;
    server->SetListener(sink);
    bool started = false;
    std::thread accepting([&, serverSocket = serverSocket] {
      started = server->Start(serverSocket, "::1", 0, true);
      if (!started) CloseSocket(serverSocket);
    });
    const bool connected = client->Start(clientSocket, "::1", 0, false);
    if (!connected) ShutdownSocket(clientSocket);  // Ends the server's handshake.
    accepting.join();
    if (!connected) CloseSocket(clientSocket);
    open = connected && started && server->BeginReceiving() && client->BeginReceiving();
  }
  ~TlsPair() {
    client->Close();
    server->Close();
  }
};

// Two plain sockets over [::1]; a thread of its own reads whole frames into one buffer.
struct PlainPair {
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  ArrivalCount frames;
  std::thread reader;

  explicit PlainPair(std::size_t frameBytes) {
    std::tie(client, server) = LoopbackSockets();
    if (server == INVALID_SOCKET) return;
    reader = std::thread([this, frameBytes] {
      std::vector<char> frame(frameBytes);
      for (;;) {
        for (std::size_t have = 0; have < frameBytes;) {
          const auto got = recv(server, frame.data() + have, frameBytes - have, 0);
          if (got <= 0) return;
          have += static_cast<std::size_t>(got);
        }
        frames.Add();
      }
    });
  }
  ~PlainPair() {
    CloseSocket(client);
    if (reader.joinable()) reader.join();
    CloseSocket(server);
  }

  bool Send(const std::vector<char>& frame) const {
    for (std::size_t done = 0; done < frame.size();) {
      const auto sent = send(client, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  }
};

struct ProcessUsage {
  std::int64_t minorFaults = 0;
  double cpuSeconds = 0;  // User and system, all threads.
};

ProcessUsage Usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return {usage.ru_minflt, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Sends 64 MiB of frames per iteration and waits until all have arrived.
template <typename SendOne>
void RunBulk(benchmark::State& state, std::size_t frameBytes, ArrivalCount& arrivals,
             SendOne sendOne) {
  const std::uint64_t framesPerIteration =
      std::max<std::size_t>(1, kBytesPerIteration / frameBytes);
  // Untimed: the first frames of a pair make its buffers, whose fresh pages would otherwise
  // weigh on the few iterations of the large sizes. The figures are of the steady state.
  std::uint64_t sent = 0;
  for (; sent < kWarmUpFrames; ++sent) {
    if (!sendOne()) {
      state.SkipWithError("send failed");
      return;
    }
  }
  // The receiver is idle here, waiting for the next frame, so its times are those of the start.
  const pid_t receiver = arrivals.WaitFor(sent);
  const pid_t sender = gettid();
  const std::uint64_t warmUp = sent;
  const ProcessUsage before = Usage();
  const ThreadTimes senderBefore = TimesOf(sender);
  const ThreadTimes receiverBefore = TimesOf(receiver);
  const auto wallBefore = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < framesPerIteration; ++i) {
      if (!sendOne()) {
        state.SkipWithError("send failed");
        return;
      }
    }
    sent += framesPerIteration;
    arrivals.WaitFor(sent);
  }
  const ThreadTimes senderAfter = TimesOf(sender);
  const ThreadTimes receiverAfter = TimesOf(receiver);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  sent -= warmUp;
  const double bytes = static_cast<double>(sent * frameBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
  // Both ends are in this process: the figures are of sender and receiver together. The CPU
  // time per MB depends less on what else the machine runs than the rate does.
  const ProcessUsage after = Usage();
  state.counters["cpu ms/MB"] = (after.cpuSeconds - before.cpuSeconds) * 1e3 / (bytes / 1e6);
  // Each end alone: its CPU time per MB, and the shares of the wall time it ran and it waited
  // for a CPU. An end that ran or waited for a CPU nearly all the time limits the rate; two
  // ends that both spend much time blocked wait on each other.
  const auto share = [wall](double before, double after) { return (after - before) / wall; };
  state.counters["send ms/MB"] = (senderAfter.running - senderBefore.running) * 1e3 / (bytes / 1e6);
  state.counters["recv ms/MB"] =
      (receiverAfter.running - receiverBefore.running) * 1e3 / (bytes / 1e6);
  state.counters["send ran"] = share(senderBefore.running, senderAfter.running);
  state.counters["send queued"] = share(senderBefore.waitingForCpu, senderAfter.waitingForCpu);
  state.counters["recv ran"] = share(receiverBefore.running, receiverAfter.running);
  state.counters["recv queued"] = share(receiverBefore.waitingForCpu, receiverAfter.waitingForCpu);
  state.counters["faults/frame"] =
      static_cast<double>(after.minorFaults - before.minorFaults) / static_cast<double>(sent);
}

// The whole path: Send encodes the packet, the receiver builds a packet from the frame. The
// frame size counts the 8-byte header, as the plain case's does.
void TcpConnectionFrames(benchmark::State& state) {
  const auto frameBytes = static_cast<std::size_t>(state.range(0));
  const RawPacket packet(kFrameType, std::vector<std::uint8_t>(frameBytes - 8, 0x5A));
  TlsPair pair;
  if (!pair.open) {
    state.SkipWithError("no loopback TLS connection");
    return;
  }
  RunBulk(state, frameBytes, pair.sink->frames, [&] { return pair.client->Send(packet); });
}

void PlainTcpFrames(benchmark::State& state) {
  const auto frameBytes = static_cast<std::size_t>(state.range(0));
  const std::vector<char> frame(frameBytes, 0x5A);
  PlainPair pair(frameBytes);
  if (pair.server == INVALID_SOCKET) {
    state.SkipWithError("no loopback TCP connection");
    return;
  }
  RunBulk(state, frameBytes, pair.frames, [&] { return pair.Send(frame); });
}

void FrameSizes(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t size : kFrameSizes) bench->Arg(size);
  bench->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(TcpConnectionFrames)->Apply(FrameSizes);
BENCHMARK(PlainTcpFrames)->Apply(FrameSizes);

// Keeps the counters of every case (their medians when repeated) for the closing tables.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  using Figures = std::map<std::string, double>;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool repeated = run.repetitions > 1;
      if (run.error_occurred || (repeated && run.aggregate_name != "median") ||
          (!repeated && run.run_type != Run::RT_Iteration)) {
        continue;
      }
      Figures& kept = figures[{run.run_name.function_name, std::stoll(run.run_name.args)}];
      for (const auto& [name, counter] : run.counters) kept[name] = counter.value;
    }
  }

  // The counter `name` of a case; 0 when the case did not run.
  double Of(const std::string& caseName, std::int64_t size, const std::string& name) const {
    const auto found = figures.find({caseName, size});
    if (found == figures.end()) return 0.0;
    const auto counter = found->second.find(name);
    return counter == found->second.end() ? 0.0 : counter->second;
  }

 private:
  std::map<std::pair<std::string, std::int64_t>, Figures> figures;
};

// This machine's AES-256-GCM rate on 16 KiB blocks, one core, as `openssl speed` measures
// it, in MB/s; 0 when the tool is not there.
double AesGcmRate() {
  FILE* speed = popen("openssl speed -evp aes-256-gcm -bytes 16384 -seconds 3 2>/dev/null", "r");
  if (speed == nullptr) return 0.0;
  std::string last;
  char line[512];
  while (std::fgets(line, sizeof line, speed) != nullptr) {
    if (std::string(line).rfind("AES-256-GCM", 0) == 0) last = line;
  }
  pclose(speed);
  if (last.empty()) return 0.0;
  // openssl speed counts in 1000s of bytes per second.
  return std::strtod(last.c_str() + last.find_last_of(' ') + 1, nullptr) * 1000.0 / 1e6;
}

std::string SizeText(std::int64_t bytes) {
  return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB"
                            : std::to_string(bytes >> 10) + " KiB";
}

void PrintTable(const TableReporter& table, double aes) {
  std::printf("\n%-8s %14s %14s %8s %8s %14s %14s\n", "frame", "TcpConnection", "plain TCP",
              "TLS/TCP", "TLS/AES", "TLS cpu", "TCP cpu");
  for (const std::int64_t size : kFrameSizes) {
    const double tls = table.Of(kTlsCase, size, "MB/s");
    const double plain = table.Of(kPlainCase, size, "MB/s");
    if (tls == 0 && plain == 0) continue;  // Left out by a filter.
    std::printf("%-8s %9.0f MB/s %9.0f MB/s %8.2f %8.2f %8.2f ms/MB %8.2f ms/MB\n",
                SizeText(size).c_str(), tls, plain, plain > 0 ? tls / plain : 0.0,
                aes > 0 ? tls / aes : 0.0, table.Of(kTlsCase, size, "cpu ms/MB"),
                table.Of(kPlainCase, size, "cpu ms/MB"));
  }
  if (aes > 0) {
    std::printf(
        "AES-256-GCM (openssl speed -evp aes-256-gcm, 16 KiB blocks, one core): %.0f MB/s\n", aes);
  } else {
    std::printf("AES-256-GCM (openssl speed): not available\n");
  }
  std::printf(
      "plain TCP: the same frame sizes over a loopback socket pair on [::1]; cpu: the "
      "process's CPU time per MB carried, both ends together\n");

  std::printf("\n%-8s %-26s %-26s %-26s %-26s\n", "frame", "TLS sender", "TLS receiver",
              "TCP sender", "TCP receiver");
  for (const std::int64_t size : kFrameSizes) {
    if (table.Of(kTlsCase, size, "MB/s") == 0 && table.Of(kPlainCase, size, "MB/s") == 0) continue;
    std::printf("%-8s", SizeText(size).c_str());
    for (const char* caseName : {kTlsCase, kPlainCase}) {
      for (const std::string end : {"send", "recv"}) {
        std::printf(" %4.2f ms/MB %3.0f%% %3.0f%%     ", table.Of(caseName, size, end + " ms/MB"),
                    table.Of(caseName, size, end + " ran") * 100,
                    table.Of(caseName, size, end + " queued") * 100);
      }
    }
    std::printf("\n");
  }
  std::printf(
      "each end's thread: its CPU time per MB, the share of the wall time it ran, and the share "
      "it was ready but waited for a CPU\n");
}

}  // namespace
}  // namespace Quillbay::Network

int main(int argc, char** argv) {
  const Quillbay::Testing::TempFolder identityFolder;
  Quillbay::Network::SetTlsIdentityFolderForTesting(identityFolder.Path());
  benchmark::Initialize(&argc, argv);
  Quillbay::Network::TableReporter table;
  benchmark::RunSpecifiedBenchmarks(&table);
  Quillbay::Network::PrintTable(table, Quillbay::Network::AesGcmRate());
  benchmark::Shutdown();
  return 0;
}
