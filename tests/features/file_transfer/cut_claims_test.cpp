// One Cut, one transfer: the first manager to claim a Cut of the clipboard takes it, every
// other manager hears of it, and a listener that left is never called.
#include "features/file_transfer/cut_claims.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Quillbay::Components::Files {
namespace {

TEST(CutClaims, TheFirstClaimTakesTheCutAndTellsEveryOtherListener) {
  CutClaims claims;
  std::vector<std::uint32_t> heard[3];
  std::uint64_t ids[3];
  for (int i = 0; i < 3; ++i) {
    ids[i] =
        claims.Subscribe([&heard, i](std::uint32_t sequence) { heard[i].push_back(sequence); });
  }
  EXPECT_FALSE(claims.IsClaimed(41));
  EXPECT_TRUE(claims.Claim(41, ids[1]));
  EXPECT_TRUE(claims.IsClaimed(41));
  EXPECT_EQ(heard[0], std::vector<std::uint32_t>{41});
  EXPECT_TRUE(heard[1].empty()) << "the claimant knows";
  EXPECT_EQ(heard[2], std::vector<std::uint32_t>{41});

  EXPECT_FALSE(claims.Claim(41, ids[2])) << "a second transfer of the same Cut";
  EXPECT_EQ(heard[0].size(), 1u) << "nobody is told twice";

  claims.Unsubscribe(ids[0]);
  EXPECT_TRUE(claims.Claim(42, ids[2]));
  EXPECT_EQ(heard[0].size(), 1u) << "a listener that left hears nothing";
  EXPECT_EQ(heard[1], std::vector<std::uint32_t>{42});
}

}  // namespace
}  // namespace Quillbay::Components::Files
