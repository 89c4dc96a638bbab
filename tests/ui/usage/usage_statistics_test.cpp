// The usage counters over the registry (the real one under Wine, the host's stand-in file),
// with a recording post, a settable "today" and a runner for the posts' threads.
#include "ui/usage/usage_statistics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/network/support/captured_log.h"
#include "tests/ui/support/registry_test_key.h"

namespace Quillbay::UI {
namespace {

using Components::MakeRegistryDword;
using Components::MakeRegistryQword;
using Components::MakeRegistryString;
using Components::RegistryValue;

constexpr wchar_t kSyncUrl[] = L"https://service.test/api/quillbay/clipboard/sync-success";
constexpr wchar_t kPairingUrl[] = L"https://service.test/api/quillbay/clipboard/pairing-success";

// One recorded call of the post function. The defaulted comparison lets tests compare whole lists,
// so order and number of posts are checked along with their content.
struct Post {
  std::wstring url;
  std::string body;
  bool operator==(const Post&) const = default;
};

class UsageStatisticsTest : public testing::Test {
 protected:
  // Builds the object under test over the fixture's key. The callbacks capture the fixture, so the
  // object must not outlive the test. With withPost false the post function stays empty; a
  // default-constructed WebServiceSettings leaves the service without a host.
  UsageStatistics Make(bool withPost = true, WebServiceSettings web = {L"service.test", L"", L""}) {
    UsageOptions options;
    options.today = [this] { return today; };
    options.runner = [this](std::function<void()> work) {
      // Counted before the possible throw, so threadsStarted also includes starts that failed.
      ++threadsStarted;
      if (failThreads)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      // Runs the work on the calling thread, so its effects are there as soon as the tested call
      // returns and no test has to wait.
      work();
    };
    UsageStatistics::PostFunction post;
    if (withPost) {
      post = [this](const std::wstring& url, const std::string& body) {
        posts.push_back({url, body});
      };
    }
    return UsageStatistics(std::move(post), registry.Key(), WebService(std::move(web)), options);
  }
  std::optional<std::uint64_t> Pending() const {
    return registry.StoredQword(kPendingUpdateCountValue);
  }
  std::optional<std::wstring> Day() const {
    return registry.Key().ReadString(kLastDailyUsagePostDayValue, 64);
  }

  Testing::RegistryTestKey registry{L"UsageStatistics"};
  // Read by the options.today callback at each call, so a test can change the date after Make.
  std::string today = "2024-05-01";
  std::vector<Post> posts;
  int threadsStarted = 0;
  bool failThreads = false;
};

TEST_F(UsageStatisticsTest, PendingCountIsReportedInPostsOfAtMostAMillion) {
  // 2,500,000 is split as 1,000,000 + 1,000,000 + 500,000: full posts first, then the rest.
  registry.Plant(kPendingUpdateCountValue, MakeRegistryQword(2500000));
  Make().PostDailyUsage();
  const std::vector<Post> expected = {{kSyncUrl, "{\"count\":1000000}"},
                                      {kSyncUrl, "{\"count\":1000000}"},
                                      {kSyncUrl, "{\"count\":500000}"}};
  EXPECT_EQ(posts, expected);
  // Comparing the optional with 0 needs a stored zero; a removed value would fail.
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(Day(), L"2024-05-01");
}

TEST_F(UsageStatisticsTest, OneReportADayAndTheFirstAfterMidnightCarriesEverythingSince) {
  UsageStatistics usage = Make();
  for (int i = 0; i < 3; ++i) usage.RecordRemoteClipboardUpdate();
  usage.PostDailyUsage();
  ASSERT_EQ(posts, (std::vector<Post>{{kSyncUrl, "{\"count\":3}"}}));

  for (int i = 0; i < 2; ++i) usage.RecordRemoteClipboardUpdate();
  usage.PostDailyUsage();
  EXPECT_EQ(posts.size(), 1u) << "a second connection the same day posts nothing";
  // The day already has its report, so the two new updates stay stored for a later day instead of
  // being dropped.
  EXPECT_EQ(Pending(), 2u);

  today = "2024-05-04";  // Three midnights later.
  usage.RecordRemoteClipboardUpdate();
  usage.PostDailyUsage();
  // The 2 kept from the first day and the 1 recorded now go out as a single count of 3; the days
  // in between get no posts of their own.
  EXPECT_EQ(posts, (std::vector<Post>{{kSyncUrl, "{\"count\":3}"}, {kSyncUrl, "{\"count\":3}"}}));
  EXPECT_EQ(Day(), L"2024-05-04");
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(UsageStatisticsTest, NothingPendingRecordsTheDayAndPostsNothing) {
  Make().PostDailyUsage();
  EXPECT_TRUE(posts.empty());
  EXPECT_EQ(Day(), L"2024-05-01");
  // Nothing was planted, so this zero was written by the report itself.
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(threadsStarted, 0);
}

TEST_F(UsageStatisticsTest, DwordCounterIsReadAndRewrittenAsQword) {
  registry.Plant(kPendingUpdateCountValue, MakeRegistryDword(41));
  Make().RecordRemoteClipboardUpdate();
  // 41 + 1 = 42, read back through StoredQword although a REG_DWORD was planted.
  EXPECT_EQ(Pending(), 42u);
}

TEST_F(UsageStatisticsTest, CounterStopsAtTheLargestValue) {
  // One more would wrap round to 0 and lose the whole count, so the counter has to stay where it
  // is.
  registry.Plant(kPendingUpdateCountValue, MakeRegistryQword(UINT64_MAX));
  Make().RecordRemoteClipboardUpdate();
  EXPECT_EQ(Pending(), UINT64_MAX);
}

TEST_F(UsageStatisticsTest, CounterOfAnotherTypeOrSizeIsNeitherCountedNorReported) {
  // Type and size must both fit. The two middle cases pair a valid type with the other type's
  // size, so a reader that checked only one of them would accept a 5.
  const struct {
    RegistryValue value;
    const char* why;
  } kCases[] = {
      {MakeRegistryString(L"5"), "a string"},
      {RegistryValue{3, {5, 0, 0, 0}}, "REG_BINARY of four bytes"},
      {RegistryValue{Components::kRegistryQword, {5, 0, 0, 0}}, "REG_QWORD of four bytes"},
      {RegistryValue{Components::kRegistryDword, {5, 0, 0, 0, 0, 0, 0, 0}},
       "REG_DWORD of eight bytes"},
      {RegistryValue{Components::kRegistryQword, std::vector<std::uint8_t>(12, 1)},
       "larger than any counter"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    registry.Plant(kPendingUpdateCountValue, c.value);
    // Taken before both calls, so the comparison below shows that neither recording nor reporting
    // rewrote the value.
    const auto planted = registry.Raw(kPendingUpdateCountValue);
    UsageStatistics usage = Make();
    usage.RecordRemoteClipboardUpdate();
    usage.PostDailyUsage();
    EXPECT_TRUE(registry.Raw(kPendingUpdateCountValue) == planted);
    EXPECT_EQ(Day(), std::nullopt) << "the report stops before writing anything";
    EXPECT_TRUE(posts.empty());
  }
}

TEST_F(UsageStatisticsTest, PairingEventIsAnEmptyObjectPostedOnce) {
  UsageStatistics usage = Make();
  usage.PostPairingSuccess();
  // The pairing flag with a count of 2 adds no post, so the list below holds just the one from
  // PostPairingSuccess.
  usage.PostSuccess(true, 2);   // A pairing event is one event.
  usage.PostSuccess(false, 0);  // Nothing to report.
  EXPECT_EQ(posts, (std::vector<Post>{{kPairingUrl, "{}"}}));
}

TEST_F(UsageStatisticsTest, WithoutAServiceHostNothingIsPostedAndTheCountIsKept) {
  Network::Testing::CapturedLog log;
  registry.Plant(kPendingUpdateCountValue, MakeRegistryQword(5));
  // Neither a post function nor a host: the report has to give up before it clears the count or
  // stores the day. The 5 planted and the 1 recorded therefore remain as 6.
  UsageStatistics usage = Make(false, {});
  usage.RecordRemoteClipboardUpdate();
  usage.PostDailyUsage();
  usage.PostPairingSuccess();
  EXPECT_EQ(threadsStarted, 0);
  EXPECT_EQ(Pending(), 6u);
  EXPECT_EQ(Day(), std::nullopt);
  const std::string text = log.Text();
  EXPECT_NE(text.find("web services are not configured"), std::string::npos) << text;
  // A missing configuration is logged as such and must not look like a request that was tried and
  // failed.
  EXPECT_EQ(text.find("POST failed"), std::string::npos) << text;
}

TEST_F(UsageStatisticsTest, PostWithoutAPostFunctionRunsOnItsOwnThread) {
  registry.Plant(kPendingUpdateCountValue, MakeRegistryQword(7));
  failThreads = true;  // So that the real client is never reached.
  UsageStatistics usage = Make(false);
  usage.PostDailyUsage();
  usage.PostPairingSuccess();
  // One start for the daily count and one for the pairing event; the runner counts them before it
  // throws.
  EXPECT_EQ(threadsStarted, 2);
  EXPECT_TRUE(posts.empty());
}

// A thread that cannot start used to throw out of the tray's message handler.
TEST_F(UsageStatisticsTest, ThreadThatCannotStartLosesOnlyThatPost) {
  Network::Testing::CapturedLog log;
  registry.Plant(kPendingUpdateCountValue, MakeRegistryQword(7));
  failThreads = true;
  UsageStatistics usage = Make(false);
  EXPECT_NO_THROW(usage.PostDailyUsage());
  EXPECT_NO_THROW(usage.PostPairingSuccess());
  // The count is cleared and the day stored although the post never ran, so the 7 updates are not
  // reported later.
  EXPECT_EQ(Pending(), 0u) << "the day's count is gone with its post";
  EXPECT_EQ(Day(), L"2024-05-01");
  usage.RecordRemoteClipboardUpdate();
  EXPECT_EQ(Pending(), 1u) << "counting goes on";
  const std::string text = log.Text();
  std::size_t lines = 0;
  // Searching again from at + 1 steps past the match just found; without it the loop would find
  // the same line for ever. Two lines are expected, one for each post that could not start.
  for (std::size_t at = text.find("[Usage][ERROR] usage post not started: ");
       at != std::string::npos; at = text.find("[Usage][ERROR] usage post not started: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << text;
}

}  // namespace
}  // namespace Quillbay::UI
