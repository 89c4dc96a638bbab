#include "network/mdns/mdns_cache.h"

#include <gtest/gtest.h>

namespace Quillbay::Network {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const MdnsTime kStart = MdnsTime{} + std::chrono::hours(1);

DnsRecord Ptr(const std::string& instance, std::uint32_t ttl) {
  DnsRecord record;
  record.name = {"_quillbay-clip", "_tcp", "local"};
  record.type = kDnsTypePtr;
  record.ttl = ttl;
  record.target = {instance, "_quillbay-clip", "_tcp", "local"};
  return record;
}

DnsRecord Txt(const std::string& value, std::uint32_t ttl) {
  DnsRecord record;
  record.name = {"abc", "_quillbay-clip", "_tcp", "local"};
  record.type = kDnsTypeTxt;
  record.cacheFlush = true;
  record.ttl = ttl;
  record.strings = {value};
  return record;
}

TEST(MdnsCacheTest, RecordsLiveExactlyTheirTtlAndRefreshesRenewThem) {
  MdnsCache cache;
  EXPECT_EQ(cache.Add(Ptr("a", 120), 2, kStart), MdnsCacheChange::kAdded);
  EXPECT_EQ(cache.NextEvent(), kStart + seconds(96)) << "first refresh point, 80 %";
  EXPECT_TRUE(cache.Expire(kStart + seconds(120) - milliseconds(1)).empty());
  EXPECT_EQ(cache.Add(Ptr("a", 120), 2, kStart + seconds(60)), MdnsCacheChange::kRefreshed);
  EXPECT_TRUE(cache.Expire(kStart + seconds(179)).empty());
  const std::vector<MdnsCacheEntry> expired = cache.Expire(kStart + seconds(180));
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].interfaceIndex, 2u);
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(MdnsCacheTest, SameRecordOnTwoInterfacesIsHeldTwice) {
  MdnsCache cache;
  cache.Add(Ptr("a", 120), 2, kStart);
  EXPECT_EQ(cache.Add(Ptr("a", 120), 3, kStart), MdnsCacheChange::kAdded);
  EXPECT_EQ(cache.Find(Ptr("a", 0).name, kDnsTypePtr).size(), 2u);
  EXPECT_EQ(cache.Find(Ptr("a", 0).name, kDnsTypePtr, 3).size(), 1u);
}

TEST(MdnsCacheTest, GoodbyeHidesTheRecordAtOnceAndDropsItASecondLater) {
  MdnsCache cache;
  cache.Add(Ptr("a", 4500), 2, kStart);
  EXPECT_EQ(cache.Add(Ptr("b", 0), 2, kStart), MdnsCacheChange::kIgnored) << "never held";
  EXPECT_EQ(cache.Add(Ptr("a", 0), 2, kStart + seconds(5)), MdnsCacheChange::kGoodbye);
  EXPECT_TRUE(cache.Find(Ptr("a", 0).name, kDnsTypePtr).empty());
  EXPECT_TRUE(cache.Expire(kStart + seconds(6) - milliseconds(1)).empty());
  EXPECT_EQ(cache.Expire(kStart + seconds(6)).size(), 1u);

  // Announced again within its last second, the record is back.
  cache.Add(Ptr("c", 4500), 2, kStart);
  cache.Add(Ptr("c", 0), 2, kStart + seconds(1));
  EXPECT_EQ(cache.Add(Ptr("c", 4500), 2, kStart + milliseconds(1500)), MdnsCacheChange::kAdded);
  EXPECT_TRUE(cache.Expire(kStart + seconds(3)).empty());
  EXPECT_EQ(cache.Find(Ptr("c", 0).name, kDnsTypePtr).size(), 1u);
}

TEST(MdnsCacheTest, CacheFlushRetiresOlderDataButKeepsDataOfTheSameSecond) {
  MdnsCache cache;
  cache.Add(Txt("v=1", 4500), 2, kStart);
  // Two strings announced together arrive as two records within one second: both stay.
  EXPECT_EQ(cache.Add(Txt("v=2", 4500), 2, kStart + milliseconds(500)), MdnsCacheChange::kAdded);
  EXPECT_EQ(cache.Find(Txt("", 0).name, kDnsTypeTxt).size(), 2u);

  EXPECT_EQ(cache.Add(Txt("v=3", 4500), 2, kStart + seconds(10)), MdnsCacheChange::kReplacing);
  const std::vector<MdnsCacheEntry> live = cache.Find(Txt("", 0).name, kDnsTypeTxt);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].record.strings.at(0), "v=3");
  EXPECT_EQ(cache.Expire(kStart + seconds(11)).size(), 2u) << "the replaced ones go a second later";
  // Another interface's copy is another link's truth and is left alone.
  cache.Add(Txt("v=9", 4500), 3, kStart);
  EXPECT_EQ(cache.Add(Txt("v=4", 4500), 2, kStart + seconds(20)), MdnsCacheChange::kReplacing);
  EXPECT_EQ(cache.Find(Txt("", 0).name, kDnsTypeTxt, 3).size(), 1u);
}

TEST(MdnsCacheTest, KnownAnswersHoldRecordsWithMoreThanHalfTheirLifeLeft) {
  MdnsCache cache;
  cache.Add(Ptr("a", 100), 2, kStart);
  cache.Add(Ptr("b", 100), 2, kStart + seconds(40));
  cache.Add(Ptr("c", 100), 3, kStart + seconds(40));
  const std::vector<DnsRecord> known =
      cache.KnownAnswers(Ptr("a", 0).name, kDnsTypePtr, 2, kStart + seconds(60));
  ASSERT_EQ(known.size(), 1u) << "a has 40 s of 100 left; c is another interface's";
  EXPECT_EQ(known[0].target.front(), "b");
  EXPECT_EQ(known[0].ttl, 80u) << "with the lifetime that remains";
}

TEST(MdnsCacheTest, RefreshQuestionsComeAt80To95PercentOncePerPoint) {
  MdnsCache cache;
  cache.Add(Ptr("a", 100), 2, kStart);
  cache.Add(Txt("x", 100), 2, kStart);
  const auto wantPtr = [](const MdnsCacheEntry& e) { return e.record.type == kDnsTypePtr; };
  EXPECT_TRUE(cache.TakeRefreshQuestions(kStart + seconds(79), wantPtr).empty());
  for (const int percent : {80, 85, 90, 95}) {
    SCOPED_TRACE(percent);
    const auto questions = cache.TakeRefreshQuestions(kStart + seconds(percent), wantPtr);
    ASSERT_EQ(questions.size(), 1u) << "the TXT record is not wanted";
    EXPECT_EQ(questions[0].first, 2u);
    EXPECT_EQ(questions[0].second.type, kDnsTypePtr);
    EXPECT_TRUE(cache.TakeRefreshQuestions(kStart + seconds(percent), wantPtr).empty());
  }
  EXPECT_TRUE(cache.TakeRefreshQuestions(kStart + seconds(99), wantPtr).empty());
}

TEST(MdnsCacheTest, BoundsLifetimeAndSize) {
  MdnsCache cache(3);
  cache.Add(Ptr("forever", 0x7FFFFFFF), 2, kStart);
  EXPECT_EQ(cache.Entries().at(0).expires, kStart + seconds(kMaxCachedTtlSeconds));
  cache.Add(Ptr("b", 10), 2, kStart);
  cache.Add(Ptr("c", 20), 2, kStart);
  cache.Add(Ptr("d", 30), 2, kStart);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Find(Ptr("", 0).name, kDnsTypePtr).size(), 3u);
  for (const MdnsCacheEntry& entry : cache.Entries()) {
    EXPECT_NE(entry.record.target.front(), "b") << "the record closest to expiry made room";
  }
}

}  // namespace
}  // namespace Quillbay::Network
