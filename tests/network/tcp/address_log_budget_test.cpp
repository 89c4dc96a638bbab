#include "network/tcp/address_log_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillbay::Network {
namespace {

using std::chrono::seconds;
const std::chrono::steady_clock::time_point kStart{seconds(1000)};

TEST(AddressLogBudget, AnAddressIsLoggedForItsFirstConnectionsOfAWindowAndToldWhatWasHeldBack) {
  AddressLogBudget budget(3, seconds(60), 16);
  int quiet = 0;
  int announced = 0;
  for (int i = 0; i < 20; ++i) {
    const AddressLogBudget::Decision decision = budget.Note("fe80::1", kStart + seconds(i));
    EXPECT_EQ(decision.quiet, i >= 3) << i;
    quiet += decision.quiet ? 1 : 0;
    announced += decision.announce ? 1 : 0;
    EXPECT_EQ(decision.heldBack, 0u);
  }
  EXPECT_EQ(quiet, 17);
  EXPECT_EQ(announced, 1) << "one line says that its lines are held back";
  EXPECT_FALSE(budget.Note("fe80::2", kStart + seconds(20)).quiet) << "another address has its own";

  const AddressLogBudget::Decision next = budget.Note("fe80::1", kStart + seconds(60));
  EXPECT_FALSE(next.quiet) << "a new window";
  EXPECT_EQ(next.heldBack, 17u) << "and the count of the last one's quiet connections";
}

// The table itself is no new way to grow memory: its entries expire, and when it is full of
// live ones the other addresses share a single entry.
TEST(AddressLogBudget, FreshAddressesShareOneEntryOnceTheTableIsFull) {
  AddressLogBudget budget(2, seconds(60), 4);
  for (int i = 0; i < 4; ++i) budget.Note("fd00::" + std::to_string(i), kStart);
  int quiet = 0;
  for (int i = 4; i < 4004; ++i) {
    quiet += budget.Note("fd00::" + std::to_string(i), kStart + seconds(1)).quiet ? 1 : 0;
  }
  EXPECT_LE(budget.Addresses(), 5u);
  EXPECT_EQ(quiet, 3998) << "the shared entry logs two connections in all";
  EXPECT_FALSE(budget.Note("fd00::0", kStart + seconds(2)).quiet)
      << "a known address keeps its own";
  EXPECT_FALSE(budget.Note("fd00::9999", kStart + seconds(61)).quiet) << "expired entries go";
  EXPECT_LE(budget.Addresses(), 5u);
}

}  // namespace
}  // namespace Quillbay::Network
