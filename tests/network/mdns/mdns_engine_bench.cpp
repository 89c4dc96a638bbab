// What one received DNS-SD announcement costs the multicast DNS engine's network thread
// (decode, cache, browse update, the timers it then polls), after 100, 1,000 and 10,000
// distinct instances of the browsed type were announced. Printed beside the decoding of the
// same packet alone, measured in the same run: the floor that no engine can go below.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "network/mdns/mdns_engine.h"
#include "tests/network/support/dns_sd_announcement.h"

namespace Quillbay::Network {
namespace {

constexpr char kType[] = "_quillbay-clip._tcp.local";
// Instances announced while each case is timed; the population grows by this much, a tenth
// of the smallest case at most.
constexpr int kTimedAnnouncements = 10;

// A full announcement as a peer sends it: PTR, SRV, TXT and the host's IPv6 address, each
// instance with a host of its own.
std::vector<std::uint8_t> Announcement(int number) {
  const std::string label = "peer-" + std::to_string(number);
  return EncodeDnsMessage(Testing::InstanceAnnouncement(
      kType, label,
      {"id=" + label, "name=Desk " + std::to_string(number), "os=4", "tls=1", "pair=1", "dhello=1"},
      kDnsTypeAaaa,
      {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(number >> 8),
       static_cast<std::uint8_t>(number)}));
}

MdnsEndpoint Sender() {
  MdnsEndpoint from;
  from.address = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x99};
  from.interfaceIndex = 2;
  return from;
}

// One turn of the network thread for one datagram: handle it, run the timers, look up the
// next wake-up, take what is to be sent and reported.
void Receive(MdnsEngine& engine, const std::vector<std::uint8_t>& bytes, MdnsTime now) {
  engine.HandlePacket(bytes.data(), bytes.size(), Sender(), now);
  engine.Poll(now);
  benchmark::DoNotOptimize(engine.NextWake());
  benchmark::DoNotOptimize(engine.TakeOutbox());
}

void AnnouncementAfterInstances(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  MdnsEngine engine([](std::uint32_t) { return 0u; }, "bench");
  engine.SetInterfaces({{2, "eth2", {}, {}}}, MdnsTime{});
  MdnsTime now = MdnsTime{} + std::chrono::hours(1);
  engine.Browse(1, kType, now);
  for (int i = 0; i < instances; ++i) {
    // A hundred announcements a second, as a busy link would bring them.
    now += std::chrono::milliseconds(10);
    Receive(engine, Announcement(i), now);
  }
  std::vector<std::vector<std::uint8_t>> timed;
  for (int i = 0; i < kTimedAnnouncements; ++i) timed.push_back(Announcement(instances + i));

  std::size_t next = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(10);
    Receive(engine, timed[next++], now);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AnnouncementAfterInstances)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Iterations(kTimedAnnouncements)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The reference: decoding the same announcement and nothing else.
void DecodeAnnouncementOnly(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Announcement(1'234);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeDnsMessage(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DecodeAnnouncementOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Quillbay::Network

BENCHMARK_MAIN();
