#include "network/base/callback_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

TEST(CallbackGateTest, CloseWaitsForPassesHeldElsewhereAndRefusesLaterOnes) {
  CallbackGate gate;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::thread callback([&] {
    const std::optional<CallbackGate::Pass> pass = gate.Enter();
    ASSERT_TRUE(pass.has_value());
    entered = true;
    ASSERT_TRUE(Testing::WaitUntil([&] { return release.load(); }));
  });
  ASSERT_TRUE(Testing::WaitUntil([&] { return entered.load(); }));

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    gate.Close();
    closed = true;
  });
  // Once Enter is refused, Close has begun; it must not end while the pass is held.
  ASSERT_TRUE(Testing::WaitUntil([&] { return !gate.Enter().has_value(); }));
  EXPECT_FALSE(closed.load());
  release = true;
  callback.join();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(gate.Enter().has_value());
}

TEST(CallbackGateTest, AThreadInsideDoesNotWaitForItself) {
  CallbackGate gate;
  std::optional<CallbackGate::Pass> outer = gate.Enter();
  ASSERT_TRUE(outer.has_value());
  {
    std::optional<CallbackGate::Pass> nested = gate.Enter();
    ASSERT_TRUE(nested.has_value());
    gate.WaitIdle();  // Returns: both passes are this thread's own.
  }
  gate.Close();
  EXPECT_FALSE(gate.Enter().has_value());
  outer.reset();
  gate.WaitIdle();
}

TEST(CallbackGateTest, PassesOfAnotherGateDoNotCount) {
  CallbackGate first;
  CallbackGate second;
  const std::optional<CallbackGate::Pass> held = first.Enter();
  std::atomic<bool> idle{false};
  std::thread other([&] {
    second.WaitIdle();
    idle = true;
  });
  other.join();
  EXPECT_TRUE(idle.load());
}

}  // namespace
}  // namespace Quillbay::Network
