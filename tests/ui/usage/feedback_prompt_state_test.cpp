// The one-time feedback prompt over the registry (the real one under Wine, the host's file).
#include "ui/usage/feedback_prompt_state.h"

#include <gtest/gtest.h>

#include "tests/ui/support/registry_test_key.h"

namespace Quillbay::UI {
namespace {

using Components::MakeRegistryDword;
using Components::MakeRegistryQword;

// Members are rebuilt for each test, but within one test the prompt and the key live on, so counts
// add up across FiringsIn calls.
class FeedbackPromptStateTest : public testing::Test {
 protected:
  // The receives, counted from 1, at which the prompt said to open.
  std::vector<int> FiringsIn(int receives) {
    std::vector<int> firings;
    for (int i = 1; i <= receives; ++i) {
      // Numbers are relative to this call, not to the stored count: with 9 already stored, the
      // tenth receive is reported as 1.
      if (prompt.RecordSuccessfulReceive()) firings.push_back(i);
    }
    return firings;
  }
  bool ShownFlag() const {
    const std::optional<Components::RegistryValue> shown =
        registry.Stored(kFeedbackPromptShownValue);
    // The size is checked before data[0] is read. A REG_DWORD is little-endian, so a stored 1 has
    // its 1 in the first byte.
    return shown && shown->type == Components::kRegistryDword && shown->data.size() == 4 &&
           shown->data[0] == 1;
  }

  // Must stay declared before prompt, whose initializer calls registry.Key(); members are built in
  // declaration order.
  Testing::RegistryTestKey registry{L"FeedbackPrompt"};
  FeedbackPromptState prompt{registry.Key()};
};

TEST_F(FeedbackPromptStateTest, OpensAtTheTenthReceiveAndNeverAgain) {
  EXPECT_EQ(FiringsIn(30), std::vector<int>{10});
  EXPECT_TRUE(ShownFlag());
  EXPECT_EQ(registry.StoredQword(kSuccessfulReceiveCountValue), 10u)
      << "once shown, nothing more is counted";
  // A second object over the same key stands in for a restart: what it knows can come only from
  // the registry.
  FeedbackPromptState afterRestart(registry.Key());
  EXPECT_FALSE(afterRestart.RecordSuccessfulReceive());
}

TEST_F(FeedbackPromptStateTest, StoredCountsGoOnFromWhereTheyWere) {
  const struct {
    Components::RegistryValue stored;
    std::vector<int> firings;
    const char* why;
  } kCases[] = {
      {MakeRegistryQword(9), {1}, "nine stored: the next receive is the tenth"},
      {MakeRegistryDword(9), {1}, "a REG_DWORD count is read too"},
      {MakeRegistryQword(25), {1}, "ten or more without the flag: the next receive opens it"},
      {MakeRegistryQword(3), {7}, "three stored: seven more"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // The case before left the shown flag set, which would silence this one. The prompt object is
    // shared by the cases, so they pass only if it follows the registry and not a remembered
    // state.
    registry.Key().RemoveForTesting();
    registry.Plant(kSuccessfulReceiveCountValue, c.stored);
    // Twelve receives reach past each expected firing: with 3 stored it fires at the seventh, and
    // the other five must stay silent.
    EXPECT_EQ(FiringsIn(12), c.firings);
  }
}

TEST_F(FeedbackPromptStateTest, NeverOpensAfterFeedbackWasSent) {
  prompt.MarkShown();
  EXPECT_TRUE(FiringsIn(40).empty());
  EXPECT_EQ(registry.StoredQword(kSuccessfulReceiveCountValue), std::nullopt);
}

TEST_F(FeedbackPromptStateTest, CountThatCannotBeReadCountsNothing) {
  registry.Plant(kSuccessfulReceiveCountValue, Components::MakeRegistryString(L"9"));
  const auto planted = registry.Raw(kSuccessfulReceiveCountValue);
  EXPECT_TRUE(FiringsIn(12).empty());
  // Compares the raw value, so overwriting the unreadable string with a fresh count would fail
  // here.
  EXPECT_TRUE(registry.Raw(kSuccessfulReceiveCountValue) == planted);
  EXPECT_FALSE(ShownFlag());
}

TEST_F(FeedbackPromptStateTest, ShownFlagOfZeroIsNotShown) {
  registry.Plant(kFeedbackPromptShownValue, MakeRegistryDword(0));
  registry.Plant(kSuccessfulReceiveCountValue, MakeRegistryQword(9));
  // The zero flag lets the first receive (9 + 1 = 10) open the prompt; the second must find the
  // flag set.
  EXPECT_EQ(FiringsIn(2), std::vector<int>{1});
}

}  // namespace
}  // namespace Quillbay::UI
