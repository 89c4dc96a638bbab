#include "network/base/owner_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace Quillbay::Network {
namespace {

TEST(OwnerThreadTest, AnyThreadPassesBeforeTheClaimAndAfterTheRelease) {
  OwnerThread owner;
  std::thread([&] { owner.Check("Before"); }).join();
  std::thread([&] {
    owner.Claim();
    owner.Check("Owned");
    owner.Release();
  }).join();
  owner.Check("After");
}

#ifndef NDEBUG
TEST(OwnerThreadDeathTest, AnotherThreadStopsTheProgramWhileTheOwnerHoldsIt) {
  EXPECT_DEATH(
      {
        OwnerThread owner;
        owner.Claim();
        std::thread([&] { owner.Check("Worker::Step"); }).join();
      },
      "Worker::Step was called off its owner thread");
}
#endif

}  // namespace
}  // namespace Quillbay::Network
