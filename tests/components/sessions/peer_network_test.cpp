// The PeerNetwork facade and its Impl's life cycle and task queue, without a peer: both builds.
#include "components/sessions/peer_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

#include "components/sessions/peer_network_impl.h"
#include "network/base/text_encoding.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components {
namespace {

using Quillbay::Testing::WaitUntil;

// The listener's callbacks write here while the test thread polls, so States() returns a copy made
// under the lock instead of a reference that could change during a comparison.
struct Reports {
  std::mutex mutex;
  std::vector<std::pair<ConnectionState, std::wstring>> states;
  int devicesChanged = 0;

  std::vector<std::pair<ConnectionState, std::wstring>> States() {
    std::lock_guard lock(mutex);
    return states;
  }
};

class PeerNetworkTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the identity is in place before any network is made.
  void SetUp() override { Network::Testing::UseTestTlsIdentity(); }

  PeerNetwork Make(std::string id) {
    PeerNetworkOptions options;
    options.localDeviceId = [id] { return id; };
    options.deviceName = L"Test desk";
    // The path lies in the fixture's own folder, so networks made within one test share one file
    // and different tests do not.
    return PeerNetwork(Utf8ToWide((folder / "connections.conf").string()), 0, false, options);
  }

  // Both callbacks hold the recorder by shared pointer, so it stays valid for as long as the
  // network keeps the listener, even when the caller passed a temporary.
  bool Start(PeerNetwork& network, std::shared_ptr<Reports> reports) {
    PeerNetwork::Listener listener;
    listener.devicesChanged = [reports] {
      std::lock_guard lock(reports->mutex);
      ++reports->devicesChanged;
    };
    listener.stateChanged = [reports](ConnectionState state, const std::wstring& text) {
      std::lock_guard lock(reports->mutex);
      reports->states.emplace_back(state, text);
    };
    return network.Start(std::move(listener));
  }

  Quillbay::Testing::TempFolder folder;
};

TEST_F(PeerNetworkTest, StartReportsDiscoveringOnceAndStopReportsStoppedOnce) {
  Network::Testing::CapturedLog log;
  PeerNetwork network = Make("quillbay-clipboard-" + std::string(32, '1'));
  auto reports = std::make_shared<Reports>();
  ASSERT_TRUE(Start(network, reports));
  // Holding the Impl here lets the test question it after Stop, when ImplForTesting() returns
  // null.
  const std::shared_ptr<PeerNetwork::Impl> impl = network.ImplForTesting();
  EXPECT_NE(network.TcpPort(), 0);
  EXPECT_EQ(network.LocalDeviceId(), "quillbay-clipboard-" + std::string(32, '1'));
  // Start may return before the first report is delivered, so the test waits for it before going
  // on.
  ASSERT_TRUE(WaitUntil([&] { return !reports->States().empty(); }));

  // The second Start gets its own recorder. It succeeds, but the Impl stays the same and this
  // recorder must receive no state at all.
  auto ignored = std::make_shared<Reports>();
  EXPECT_TRUE(Start(network, ignored)) << "a running network stays as it is";
  EXPECT_EQ(network.ImplForTesting(), impl);
  EXPECT_FALSE(network.SendClipboard(ClipboardPacket::Payload{})) << "nothing connected";

  network.Stop();
  network.Stop();
  EXPECT_TRUE(impl->IsStopping());
  // Even a priority post is refused here, though priority gets a task past a full queue.
  EXPECT_FALSE(impl->Post([] {}, true)) << "after Stop every post is refused";
  EXPECT_EQ(network.ImplForTesting(), nullptr);
  EXPECT_TRUE(network.Devices().empty());
  EXPECT_EQ(network.TcpPort(), 0);
  // Comparing the whole list checks order and count together: a second Stopped from the repeated
  // Stop would make it three entries long.
  const auto expected = std::vector<std::pair<ConnectionState, std::wstring>>{
      {ConnectionState::kDiscovering, L"Discovering"}, {ConnectionState::kStopped, L"Stopped"}};
  EXPECT_EQ(reports->States(), expected);
  EXPECT_GE(reports->devicesChanged, 1);
  EXPECT_TRUE(ignored->States().empty());
  const std::string text = log.Text();
  EXPECT_NE(text.find("dynamic=YES"), std::string::npos) << text;
  // The two searches below begin at this offset, so they can match only text logged after
  // discovery began to start.
  const std::size_t starting = text.find("Discovery starting intervalMs=1000");
  ASSERT_NE(starting, std::string::npos) << text;
  EXPECT_NE(text.find("Discovery started", starting), std::string::npos) << text;
  EXPECT_NE(text.find("Discovery stopped", starting), std::string::npos) << text;
}

// An empty id stands for a missing identity. Start itself reports Failed and then Stopped before
// it returns false, so the later Stop has nothing left to report.
TEST_F(PeerNetworkTest, WithoutADeviceIdStartFailsAndLeavesNothingRunning) {
  PeerNetwork network = Make("");
  auto reports = std::make_shared<Reports>();
  EXPECT_FALSE(Start(network, reports));
  EXPECT_EQ(network.ImplForTesting(), nullptr);
  const auto expected = std::vector<std::pair<ConnectionState, std::wstring>>{
      {ConnectionState::kFailed, L"Device identity unavailable"},
      {ConnectionState::kStopped, L"Stopped"}};
  EXPECT_EQ(reports->States(), expected);
  network.Stop();
  EXPECT_EQ(reports->States().size(), 2u) << "Stop afterwards does nothing";
}

TEST_F(PeerNetworkTest, TheQueueTakes128OrdinaryTasksWhilePriorityTasksAlwaysGetIn) {
  PeerNetwork network = Make("quillbay-clipboard-" + std::string(32, '2'));
  ASSERT_TRUE(Start(network, std::make_shared<Reports>()));
  const std::shared_ptr<PeerNetwork::Impl> impl = network.ImplForTesting();
  std::promise<void> entered, release;
  // This task blocks the worker, so nothing drains while the queue is being filled. The future is
  // shared because a std::function needs a copyable callable.
  ASSERT_TRUE(impl->Post(
      [&entered, held = release.get_future().share()] {
        entered.set_value();
        held.wait();
      },
      true));
  // Once the blocker is running it no longer waits in the queue, so the count below starts from a
  // known point.
  entered.get_future().wait();
  auto ran = std::make_shared<std::atomic<int>>(0);
  for (std::size_t i = 0; i < PeerNetwork::Impl::kMaxQueuedTasks; ++i) {
    ASSERT_TRUE(impl->Post([ran] { ++*ran; }, false)) << i;
  }
  EXPECT_FALSE(impl->Post([ran] { ++*ran; }, false));
  EXPECT_TRUE(impl->Post([ran] { ++*ran; }, true));
  release.set_value();
  // 128 ordinary tasks and one priority task make 129. The ordinary task refused in between must
  // not add to it.
  EXPECT_TRUE(WaitUntil([&] { return ran->load() == 129; }));
  network.Stop();
}

#ifndef NDEBUG
// Release builds compile the owner check away.
using PeerNetworkDeathTest = PeerNetworkTest;

TEST_F(PeerNetworkDeathTest, AWorkerOnlyMemberStopsTheProgramOffTheWorker) {
  // The child starts a network of its own, so no thread of this process is forked half-way.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the child runs the test binary again, so the code ahead of EXPECT_DEATH is
  // repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The name also forms the start of the message that the dying child must print.
  struct Case {
    const char* name;
    std::function<void(PeerNetwork::Impl&)> call;
  };
  const Case cases[] = {
      {"Sessions", [](PeerNetwork::Impl& impl) { impl.Sessions(); }},
      {"ApplyLocalPairingDecision",
       [](PeerNetwork::Impl& impl) { impl.ApplyLocalPairingDecision(1, true); }},
      {"CloseSession",
       [](PeerNetwork::Impl& impl) { impl.CloseSession(nullptr, "test", Network::kLogInfo); }},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    PeerNetwork network = Make("quillbay-clipboard-" + std::string(32, '3'));
    ASSERT_TRUE(Start(network, std::make_shared<Reports>()));
    const std::shared_ptr<PeerNetwork::Impl> impl = network.ImplForTesting();
    // The same call on the worker passes.
    std::promise<void> ran;
    // This shows that the arguments, such as the null session, do not stop the program by
    // themselves, so the death below comes from the calling thread.
    ASSERT_TRUE(impl->Post(
        [&] {
          entry.call(*impl);
          ran.set_value();
        },
        true));
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    network.Stop();

    // An early return leaves the child alive, which EXPECT_DEATH counts as a failure. Trouble
    // while setting up therefore cannot pass for the expected death.
    EXPECT_DEATH(
        {
          PeerNetwork running = Make("quillbay-clipboard-" + std::string(32, '4'));
          if (!Start(running, std::make_shared<Reports>())) return;
          const std::shared_ptr<PeerNetwork::Impl> held = running.ImplForTesting();
          // The worker runs this task, so it holds the ownership while this thread calls.
          std::promise<void> entered;
          std::promise<void> release;
          if (!held->Post(
                  [&entered, gate = release.get_future().share()] {
                    // The gate is still closed when the call below is made, so the worker cannot
                    // finish this task and give up the ownership first.
                    entered.set_value();
                    gate.wait();
                  },
                  true)) {
            return;
          }
          entered.get_future().wait();
          entry.call(*held);
        },
        std::string(entry.name) + " was called off its owner thread");
  }
  // The flag is global to the process, so the saved style is put back for the tests that follow.
  GTEST_FLAG_SET(death_test_style, style);
}
#endif

}  // namespace
}  // namespace Quillbay::Components
