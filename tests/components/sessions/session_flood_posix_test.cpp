// A paired peer that floods file-control packets, against a peer network on the real clock:
// another peer's heartbeat is answered throughout, and the flood costs only the flooding
// peer's own session. Host build only; it runs for 30 s, as long as the heartbeat it watches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "components/files/protocol/file_transfer_packet.h"
#include "tests/components/files/support/file_transfer_packet_samples.h"
#include "tests/components/support/peer_network_rig.h"
#include "tests/components/support/scripted_peer.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/raised_priority_posix.h"

namespace Quillbay::Components::Testing {
namespace {

namespace Type = SessionPacketType;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Standard error goes nowhere while it lives: every flooded packet is logged, and 30 s of them
// would be hundreds of megabytes of lines that are not this test's subject.
class QuietStandardError {
 public:
  QuietStandardError() : saved(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  const int saved;
};

// Regression: every packet of every peer took a place in the worker's one bounded queue, and a
// full queue dropped what came next. A peer that sent 10,000 to 20,000 control packets a
// second kept it full, and the PINGs of other peers were dropped with its packets, until the
// heartbeat's deadline closed their sessions.
TEST(SessionFloodTest, AControlPacketFloodLeavesAnotherPeersHeartbeatAnsweredForThirtySeconds) {
  // First, so that the peers' threads, all started after it, inherit it.
  Quillbay::Testing::RaisedPriority priority;
  Network::Testing::CapturedLog log;
  TestPeer local(DeviceId('5'), L"Local");
  std::atomic<std::size_t> handed{0};
  PeerNetwork::FileCallbacks files;
  files.controlPacket = [&](std::uint64_t, const Files::FileTransferPacket&, std::uint32_t) {
    // What the worker spends on a control packet besides (its log lines, the file-transfer
    // service's work), about: the trial's victim fell behind floods of 10,000 to 20,000 a
    // second, and under the sanitizer this flooder sends fewer than 10,000, so the worker here
    // takes no more than 5,000 a second and falls behind as that one did.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ++handed;
  };
  local.SetFileCallbacks(files);
  ASSERT_TRUE(local.Start());
  ScriptedPeer good;
  ASSERT_TRUE(good.PairAndActivate(local.Port(), DeviceId('3')));

  const QuietStandardError quiet;
  // The flooder sends as fast as its link takes them, and whenever its session is closed it
  // comes back (its key is trusted by then) and floods again.
  const Bytes capabilities = Files::SampleOf(Files::FileTransferType::kCapabilities).golden;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> sent{0};
  std::atomic<int> sessions{0};
  std::thread flooder([&] {
    while (!stop) {
      ScriptedPeer flooding;
      if (!flooding.PairAndActivate(local.Port(), DeviceId('4'))) continue;
      ++sessions;
      while (!stop && flooding.Send(Files::FileTransferType::kCapabilities, capabilities)) ++sent;
    }
  });

  // A PING every 2 s, as a pinger sends them; each PONG must come before the activity limit
  // would close the pinger's session.
  constexpr std::uint32_t kPings = 15;
  Clock::time_point next = Clock::now();
  std::uint32_t answered = 0;
  for (std::uint32_t id = 1; id <= kPings; ++id) {
    std::this_thread::sleep_until(next);  // The heartbeat's pace, not a wait for a result.
    next += 2s;
    const Clock::time_point pinged = Clock::now();
    ASSERT_TRUE(good.Send(Type::kPing, BuildHeartbeat(id))) << id;
    const bool pong = WaitUntil([&] { return good.Count(Type::kPong) >= id || good.Closed(); },
                                std::chrono::seconds(5));
    if (!pong || good.Count(Type::kPong) < id) {
      ADD_FAILURE() << "no PONG " << id << " within 5 s";
      break;
    }
    EXPECT_EQ(good.WaitFrame(Type::kPong, id), BuildHeartbeat(id));
    EXPECT_GE(Clock::now() - pinged, 2s) << "answered no earlier than 2 s after it came";
    ++answered;
  }
  stop = true;
  flooder.join();

  std::printf("  %zu control packets flooded in %d sessions; %zu reached the file service\n",
              sent.load(), sessions.load(), handed.load());
  EXPECT_EQ(answered, kPings);
  EXPECT_GT(handed.load(), 1000u) << "the flood reached the worker";
  EXPECT_FALSE(good.Closed());
  EXPECT_TRUE(local.Listed(DeviceId('3')).value_or(PeerDevice{}).connected)
      << "the good peer's session never ended";
  // The day's log: a line for each flooding session's first packet of a kind, not for each
  // packet (the trial's floods filled the log to its cap in two minutes).
  EXPECT_LE(Network::Testing::Occurrences(log.Text(), "file control received packet=FCAP"),
            2u * static_cast<std::size_t>(sessions.load()));
}

}  // namespace
}  // namespace Quillbay::Components::Testing
