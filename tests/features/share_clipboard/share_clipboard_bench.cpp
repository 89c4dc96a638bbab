// What clipboard sharing costs in time, on the host build (run it from the bench preset):
//
// 1. Latency. Two share-clipboard services in this process over loopback TLS, each with its
//    own in-memory clipboard and a UI loop like the tray's (a 50 ms timer, and the clipboard's
//    change notification handled at once). Another program copies 1,000 texts on A, 20 a
//    second; each copy's latency runs from the change of A's clipboard to the write into B's.
//    Beside it, measured in the same run, the arrival at B's service (the transport and both
//    workers), and what B's 50 ms tick would add on top of it (uniformly up to 50 ms) were an
//    arrival not to wake B's UI thread at once. The workers wake at once for a queued item, and
//    otherwise only for their next deadline (a heartbeat, a time-out).
// 2. Idle cost. One peer console (a process) with four connected peer consoles, left alone
//    for 60 s: its CPU time as a share of one core, beside two bare threads of this process
//    that wake every 25 ms and every 50 ms for the same time (what a worker polling every 25 ms
//    and the UI's 50 ms timer would cost at the least).
//
// 3. The image road (RunImageRoad): a 20 MB PNG from A's copy to B's clipboard write.
//
// Arguments: [--copies N] [--idle-seconds S] [--skip-idle] [--image-runs N] (0 skips a part).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/clipboard/clipboard_format_conversion.h"
#include "components/clipboard/image_conversion.h"
#include "components/clipboard/memory_clipboard.h"
#include "components/sessions/peer_network_impl.h"
#include "features/share_clipboard/share_clipboard_service.h"
#include "network/base/text_encoding.h"
#include "tests/features/support/ui_stand_in.h"
#include "tests/network/support/netns_link.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/line_field.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Features {
namespace {

using Clock = std::chrono::steady_clock;
using Components::ClipboardPacket;
using Components::MemoryClipboard;
using Quillbay::Testing::LineField;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto kTick = std::chrono::milliseconds(50);

// The item number in a text "item N"; none for anything else.
std::optional<std::size_t> ItemNumber(const std::vector<std::uint8_t>& text) {
  const std::string value(text.begin(), text.end());
  if (value.rfind("item ", 0) != 0) return std::nullopt;
  return std::stoul(value.substr(5));
}

// One side of the latency run: a service over its own clipboard, with its UI loop.
class Side {
 public:
  using WriteSeen = std::function<void(std::size_t item)>;

  Side(std::string id, std::wstring name, WriteSeen onWrite = {},
       Components::PeerNetwork::ClipboardReceived onArrival = {})
      : onWrite(std::move(onWrite)) {
    clipboard = std::make_shared<MemoryClipboard>([this](void* window) { Changed(window); });
    ShareClipboardOptions options;
    options.wakeUi = [this](void*) { loop.Wake(); };
    options.clipboard = clipboard;
    options.storagePath = Utf8ToWide((folder.Path() / "connections.conf").string());
    options.discoveryEnabled = false;
    options.network.localDeviceId = [id = std::move(id)] { return id; };
    options.network.deviceName = std::move(name);
    options.itemReceived = std::move(onArrival);
    service = std::make_unique<ShareClipboardService>(std::move(options));
  }
  ~Side() {
    loop.Stop();
    service->Stop();
  }

  bool Start() {
    const bool started = service->Start(
        &window, nullptr, nullptr,
        [](const std::wstring&, const std::wstring&, bool, const Components::PairingWithdrawal&) {
          return true;
        },
        nullptr);
    if (started) loop.Start(*service, kTick);
    return started;
  }
  ShareClipboardService& Service() { return *service; }
  Clock::duration LongestUiCall() const { return loop.Longest(); }
  void ResetLongestUiCall() { loop.ResetLongest(); }
  // Calls `seen` on this side's UI thread right after each change of its clipboard that
  // leaves `format` on it (for B's writes).
  void OnWritten(const std::string& format, std::function<void()> seen) {
    std::lock_guard lock(watchMutex);
    watches.emplace_back(FormatId(format), std::move(seen));
  }
  Components::ClipboardFormat FormatId(const std::string& name) {
    return name == "CF_DIBV5" ? Components::kClipboardDibV5 : clipboard->RegisterFormat(name);
  }

  // Another program copies `bytes` as one block of `format` (a registered name or a number).
  Clock::time_point CopyBlock(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const Components::ClipboardFormat format = FormatId(name);
    std::unique_ptr<Components::ClipboardBlock> block = clipboard->PrepareBlock(bytes);
    std::uint32_t error = 0;
    while (!clipboard->Open(&otherProgram, error)) std::this_thread::yield();
    clipboard->Empty(error);
    clipboard->SetData(format, block, error);
    const Clock::time_point changed = Clock::now();
    clipboard->Close();
    return changed;
  }

  // Another program copies `text`; the time of the change.
  Clock::time_point Copy(const std::string& text) {
    const ClipboardPacket::Payload payload{
        ClipboardPacket::Kind::kText, std::vector<std::uint8_t>(text.begin(), text.end()), 0, 0};
    std::unique_ptr<Components::ClipboardBlock> block =
        clipboard->PrepareBlock(*Components::BlockFromTextPayload(payload));
    std::uint32_t error = 0;
    while (!clipboard->Open(&otherProgram, error)) std::this_thread::yield();
    clipboard->Empty(error);
    clipboard->SetData(Components::kClipboardUnicodeText, block, error);
    const Clock::time_point changed = Clock::now();
    clipboard->Close();
    return changed;
  }

 private:
  // Runs on the thread that closed the clipboard after a change: for B's own writes, its UI
  // thread, right after the write.
  void Changed(void* listening) {
    if (listening != &window) return;
    {
      std::lock_guard lock(watchMutex);
      for (const auto& [format, seen] : watches) {
        if (clipboard->IsFormatAvailable(format)) seen();
      }
    }
    if (onWrite) {
      std::uint32_t error = 0;
      if (clipboard->Open(&reader, error)) {
        const auto block = clipboard->CopyData(Components::kClipboardUnicodeText,
                                               Components::kMaxUnicodeTextBlockBytes);
        clipboard->Close();
        const auto text = block ? Components::TextPayloadFromBlock(*block) : std::nullopt;
        if (const auto item = text ? ItemNumber(text->data) : std::nullopt) onWrite(*item);
      }
    }
    loop.Notify();
  }

  Quillbay::Testing::TempFolder folder;
  int window = 0;
  int otherProgram = 0;
  int reader = 0;
  WriteSeen onWrite;
  std::shared_ptr<MemoryClipboard> clipboard;
  std::mutex watchMutex;  // Guards watches.
  std::vector<std::pair<Components::ClipboardFormat, std::function<void()>>> watches;
  Testing::UiStandIn loop;  // ~Side stops it before the service.
  std::unique_ptr<ShareClipboardService> service;
};

struct Summary {
  double p50 = 0, p99 = 0, max = 0;
  std::size_t count = 0;
};

Summary Summarize(std::vector<double> values) {
  Summary summary;
  summary.count = values.size();
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(q * (values.size() - 1) + 0.5))];
  };
  summary.p50 = at(0.50);
  summary.p99 = at(0.99);
  summary.max = values.back();
  return summary;
}

void PrintRow(const char* what, const Summary& summary) {
  std::printf("  %-46s p50 %6.1f ms  p99 %6.1f ms  max %6.1f ms  (%zu items)\n", what, summary.p50,
              summary.p99, summary.max, summary.count);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Starts both sides and connects A to B as the tray menu would; false (said why) when not.
bool Connect(Side& alpha, Side& beta) {
  if (!alpha.Start() || !beta.Start()) {
    std::fprintf(stderr, "the services did not start\n");
    return false;
  }
  Network::BonjourDiscoveryDevice device;
  device.id = "quillbay-clipboard-" + std::string(32, 'b');
  device.name = "Beta";
  device.endpoint.address = "::1";
  device.endpoint.port = beta.Service().TcpPort();
  device.endpoints = {device.endpoint};
  device.reachable = true;
  alpha.Service().Network().ImplForTesting()->OnBonjourDevicesChanged({device});
  const auto listed = [&]() -> std::optional<Components::PeerDevice> {
    for (const Components::PeerDevice& entry : alpha.Service().Devices()) {
      if (entry.id == device.id) return entry;
    }
    return std::nullopt;
  };
  if (!WaitFor([&] { return listed().has_value(); }, std::chrono::seconds(10)) ||
      !alpha.Service().ConnectDevice(*listed()) ||
      !WaitFor([&] { return listed() && listed()->connected; }, std::chrono::seconds(10)) ||
      !WaitFor(
          [&] {
            return !beta.Service().Devices().empty() && beta.Service().Devices()[0].connected;
          },
          std::chrono::seconds(10))) {
    std::fprintf(stderr, "the services did not connect\n");
    return false;
  }
  return true;
}

int RunLatency(std::size_t copies) {
  std::mutex mutex;  // Guards the two tables.
  std::vector<std::optional<Clock::time_point>> written(copies), arrived(copies);
  Side beta(
      "quillbay-clipboard-" + std::string(32, 'b'), L"Beta",
      [&](std::size_t item) {
        std::lock_guard lock(mutex);
        if (item < copies && !written[item]) written[item] = Clock::now();
      },
      [&](const ClipboardPacket::Payload& payload) {
        const auto item = ItemNumber(payload.data);
        std::lock_guard lock(mutex);
        if (item && *item < copies) arrived[*item] = Clock::now();
      });
  Side alpha("quillbay-clipboard-" + std::string(32, 'a'), L"Alpha");
  if (!Connect(alpha, beta)) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // Both managers made.

  // 20 copies a second on average, each 25 to 75 ms after the one before: copies at a fixed
  // 50 ms would keep one phase to B's 50 ms tick and measure only that phase.
  std::vector<Clock::time_point> changed(copies);
  std::mt19937 random(15);
  std::uniform_int_distribution<int> gapUs(25'000, 74'999);
  Clock::time_point next = Clock::now();
  for (std::size_t item = 0; item < copies; ++item) {
    std::this_thread::sleep_until(next);
    changed[item] = alpha.Copy("item " + std::to_string(item));
    next += std::chrono::microseconds(gapUs(random));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // The last ones land.

  std::vector<double> endToEnd, arrival;
  {
    std::lock_guard lock(mutex);
    for (std::size_t item = 0; item < copies; ++item) {
      if (written[item]) endToEnd.push_back(Milliseconds(*written[item] - changed[item]).count());
      if (arrived[item]) arrival.push_back(Milliseconds(*arrived[item] - changed[item]).count());
    }
  }
  std::printf("Latency, %zu text copies at 20 a second over loopback TLS:\n", copies);
  PrintRow("change on A -> write into B's clipboard", Summarize(endToEnd));
  PrintRow("reference: change on A -> arrival at B", Summarize(arrival));
  std::printf("  %-46s p50 %6.1f ms  p99 %6.1f ms  max %6.1f ms\n",
              "without the wake: B's 50 ms tick, on top", 25.0, 49.5, 50.0);
  std::printf("  goal: p50 <= 35 ms, p99 <= 70 ms; %zu of %zu copies written on B\n",
              endToEnd.size(), copies);
  return 0;
}

double MsSince(Clock::time_point from, Clock::time_point to) {
  return Milliseconds(to - from).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The image road: another program copies a 20 MB PNG (noise, which no encoder shrinks much) on
// A; A converts it, sends it, B converts and writes it. Timed from the copy to B's write, with
// the longest single call of each side's UI thread; beside it, in the same run, the same number
// of bytes as an RTF item (the link and both workers, no image work) and one decode and one
// encode of the image on this thread (what each side's conversion costs).
int RunImageRoad(int runs) {
  std::mt19937 random(31);
  Components::BgraImage noise{2560, 2048, {}};
  noise.pixels.resize(std::size_t{noise.width} * noise.height * 4);
  for (std::uint8_t& byte : noise.pixels) byte = static_cast<std::uint8_t>(random());
  const Clock::time_point encodeStart = Clock::now();
  const std::optional<std::vector<std::uint8_t>> png = Components::EncodeBgraToPng(noise);
  const double encodeMs = MsSince(encodeStart, Clock::now());
  if (!png) {
    std::fprintf(stderr, "the image did not encode\n");
    return 1;
  }
  const Clock::time_point decodeStart = Clock::now();
  const bool decoded = Components::DecodeImageToBgra(*png, true).has_value();
  const double decodeMs = MsSince(decodeStart, Clock::now());
  if (!decoded) {
    std::fprintf(stderr, "the image did not decode\n");
    return 1;
  }
  std::vector<std::uint8_t> rtf = {'{', '\\', 'r', 't', 'f', '1', ' '};
  rtf.resize(png->size() - 1, 'a');
  rtf.push_back('}');

  std::mutex mutex;  // Guards the four times.
  std::optional<Clock::time_point> imageArrived, rtfArrived, imageWritten, rtfWritten;
  Side beta("quillbay-clipboard-" + std::string(32, 'b'), L"Beta", {},
            [&](const ClipboardPacket::Payload& payload) {
              std::lock_guard lock(mutex);
              if (payload.kind == ClipboardPacket::Kind::kPng) imageArrived = Clock::now();
              if (payload.kind == ClipboardPacket::Kind::kRtf) rtfArrived = Clock::now();
            });
  beta.OnWritten("CF_DIBV5", [&] {
    std::lock_guard lock(mutex);
    if (!imageWritten) imageWritten = Clock::now();
  });
  beta.OnWritten("Rich Text Format", [&] {
    std::lock_guard lock(mutex);
    if (!rtfWritten) rtfWritten = Clock::now();
  });
  Side alpha("quillbay-clipboard-" + std::string(32, 'a'), L"Alpha");
  if (!Connect(alpha, beta)) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // Both managers made.

  std::printf("Image road, a %.1f MB PNG of %ux%u pixels, copy on A -> write into B's clipboard:\n",
              static_cast<double>(png->size()) / 1e6, noise.width, noise.height);
  std::vector<double> roads, arrivals, links, longestA, longestB;
  for (int run = 0; run < runs; ++run) {
    {
      std::lock_guard lock(mutex);
      imageArrived.reset();
      rtfArrived.reset();
      imageWritten.reset();
      rtfWritten.reset();
    }
    alpha.ResetLongestUiCall();
    beta.ResetLongestUiCall();
    const Clock::time_point copied = alpha.CopyBlock("PNG", *png);
    const auto has = [&](const std::optional<Clock::time_point>& time) {
      std::lock_guard lock(mutex);
      return time.has_value();
    };
    if (!WaitFor([&] { return has(imageWritten); }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the image was not written on B\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // B's echo settles.
    longestA.push_back(Milliseconds(alpha.LongestUiCall()).count());
    longestB.push_back(Milliseconds(beta.LongestUiCall()).count());
    const Clock::time_point rtfCopied = alpha.CopyBlock("Rich Text Format", rtf);
    // Written before the next run, whose UI calls it would otherwise count: a large RTF item
    // is written on the UI thread.
    if (!WaitFor([&] { return has(rtfArrived) && has(rtfWritten); }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "the RTF item did not reach B's clipboard\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // Its echo settles.
    std::lock_guard lock(mutex);
    roads.push_back(MsSince(copied, *imageWritten));
    arrivals.push_back(MsSince(copied, *imageArrived));
    links.push_back(MsSince(rtfCopied, *rtfArrived));
    std::printf(
        "  run %d: copy -> B's write %7.1f ms (copy -> arrival at B %7.1f ms); "
        "longest UI call A %6.1f ms, B %6.1f ms; reference: same bytes as RTF, "
        "copy -> arrival at B %6.1f ms\n",
        run + 1, roads.back(), arrivals.back(), longestA.back(), longestB.back(), links.back());
  }
  std::printf(
      "  median: copy -> B's write %.1f ms, copy -> arrival %.1f ms, longest UI call "
      "A %.1f ms, B %.1f ms; reference link %.1f ms\n",
      Median(roads), Median(arrivals), Median(longestA), Median(longestB), Median(links));
  std::printf("  reference on this thread: one decode of the PNG %.1f ms, one encode %.1f ms\n",
              decodeMs, encodeMs);
  std::printf("  goal: copy -> B's write <= 1500 ms, no UI call over 100 ms\n");
  return 0;
}

// CPU seconds (user and system) of a process so far, from /proc.
std::optional<double> ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  return std::nullopt;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds of a thread that waits `period` at a time on a condition variable for `total`.
double WakingThreadCpu(std::chrono::milliseconds period, std::chrono::seconds total) {
  double used = 0;
  std::thread thread([&] {
    std::mutex mutex;
    std::condition_variable never;
    const double before = ThreadCpuSeconds();
    const auto end = Clock::now() + total;
    std::unique_lock lock(mutex);
    while (Clock::now() < end) never.wait_for(lock, period);
    used = ThreadCpuSeconds() - before;
  });
  thread.join();
  return used;
}

bool StartsWith(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0;
}

int RunIdle(std::chrono::seconds idle) {
  using Quillbay::Testing::ChildProcess;
  std::vector<std::unique_ptr<Quillbay::Testing::TempFolder>> folders;
  std::vector<std::unique_ptr<ChildProcess>> peers;
  std::vector<std::string> peerArguments;
  const auto console = [&](const std::string& name, const std::vector<std::string>& more) {
    folders.push_back(std::make_unique<Quillbay::Testing::TempFolder>());
    std::vector<std::string> argv = {
        QUILLBAY_PEER_CONSOLE, "--data", folders.back()->Path().string(), "--name", name,
        "--pairing",           "accept"};
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(argv);
  };
  const auto ready = [](ChildProcess& process) {
    return process.WaitForLine([](const std::string& line) { return StartsWith(line, "ready "); },
                               std::chrono::seconds(20));
  };
  // Given a peer, a console keeps discovery off: everything stays on the loopback.
  const std::vector<std::string> nobody = {"--peer", "nobody,::1,9,Nobody"};
  for (int index = 1; index <= 4; ++index) {
    const std::string name = "Peer" + std::to_string(index);
    peers.push_back(console(name, nobody));
    const std::string line = ready(*peers.back());
    if (line.empty()) {
      std::fprintf(stderr, "%s did not start\n", name.c_str());
      return 1;
    }
    peerArguments.push_back("--peer");
    peerArguments.push_back(LineField(line, "id") + ",::1," + LineField(line, "port") + "," + name);
  }
  std::unique_ptr<ChildProcess> hub = console("Hub", peerArguments);
  if (ready(*hub).empty()) {
    std::fprintf(stderr, "the hub did not start\n");
    return 1;
  }
  // How many devices the hub lists with `flag`, once it has listed four that way (or tried for
  // about 10 s): the peers it was told of are listed by its worker, not at once.
  const auto listedWith = [&](const std::string& flag) {
    std::size_t count = 0;
    for (int attempt = 0; attempt < 40 && count < 4; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const std::size_t from = hub->Lines().size();
      hub->SendLine("devices");
      std::size_t seen = 0;
      count = 0;
      hub->WaitForLine(
          [&](const std::string& line) {
            if (seen++ < from) return false;
            if (StartsWith(line, "device ") && line.find(flag) != std::string::npos) ++count;
            return line == "end";
          },
          std::chrono::seconds(5));
    }
    return count;
  };
  if (listedWith(" available=1") < 4) {
    std::fprintf(stderr, "the hub did not list four peers:\n%s", hub->Transcript().c_str());
    return 1;
  }
  for (int index = 1; index <= 4; ++index) {
    hub->SendLine("connect Peer" + std::to_string(index));
    hub->WaitForLine([](const std::string&) { return false; }, std::chrono::milliseconds(300));
  }
  const bool allConnected = listedWith(" connected=1") == 4;
  if (!allConnected) {
    std::fprintf(stderr, "the hub did not connect to four peers:\n%s", hub->Transcript().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // Let the connects settle.

  const std::optional<double> before = ProcessCpuSeconds(hub->Pid());
  double referenceCpu = 0;
  std::thread workerLike(
      [&] { referenceCpu += WakingThreadCpu(std::chrono::milliseconds(25), idle); });
  const double timerCpu = WakingThreadCpu(std::chrono::milliseconds(50), idle);
  workerLike.join();
  const std::optional<double> after = ProcessCpuSeconds(hub->Pid());
  if (!before || !after) {
    std::fprintf(stderr, "no CPU figures for the hub\n");
    return 1;
  }
  const double seconds = static_cast<double>(idle.count());
  std::printf("Idle, one console with four connected peers for %lld s:\n",
              static_cast<long long>(idle.count()));
  std::printf("  %-46s %6.3f %% of one core\n", "console process CPU",
              100.0 * (*after - *before) / seconds);
  std::printf("  %-46s %6.3f %% of one core\n", "reference: bare threads waking every 25, 50 ms",
              100.0 * (referenceCpu + timerCpu) / seconds);
  std::printf("  goal: at most 0.1 %% of one core\n");
  hub->SendLine("quit");
  hub->Finish(std::chrono::seconds(10));
  for (auto& peer : peers) {
    peer->SendLine("quit");
    peer->Finish(std::chrono::seconds(10));
  }
  return 0;
}

}  // namespace
}  // namespace Quillbay::Features

int main(int argc, char** argv) {
  std::size_t copies = 1000;
  long long idleSeconds = 60;
  bool skipIdle = false;
  int imageRuns = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--copies" && i + 1 < argc) {
      copies = std::stoul(argv[++i]);
    } else if (argument == "--idle-seconds" && i + 1 < argc) {
      idleSeconds = std::stoll(argv[++i]);
    } else if (argument == "--skip-idle") {
      skipIdle = true;
    } else if (argument == "--image-runs" && i + 1 < argc) {
      imageRuns = std::stoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--copies N] [--idle-seconds S] [--skip-idle] [--image-runs N]\n",
                   argv[0]);
      return 2;
    }
  }
  Quillbay::Network::Testing::UseTestTlsIdentity();
  const int latency = copies == 0 ? 0 : Quillbay::Features::RunLatency(copies);
  if (latency != 0) return latency;
  const int images = imageRuns == 0 ? 0 : Quillbay::Features::RunImageRoad(imageRuns);
  if (images != 0 || skipIdle) return images;
  return Quillbay::Features::RunIdle(std::chrono::seconds(idleSeconds));
}
