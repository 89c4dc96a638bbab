#include "network/mdns/mdns_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
    EXPECT_EQ(cache.NextEvent(), kStart + seconds(percent == 95 ? 100 : percent + 5));
  }
  EXPECT_TRUE(cache.TakeRefreshQuestions(kStart + seconds(99), wantPtr).empty());
}

std::vector<std::string> Targets(const std::vector<MdnsCacheEntry>& entries) {
  std::vector<std::string> labels;
  for (const MdnsCacheEntry& entry : entries) labels.push_back(entry.record.target.front());
  return labels;
}

TEST(MdnsCacheTest, BoundsLifetimeAndSize) {
  MdnsCache cache(3);
  cache.Add(Ptr("forever", 0x7FFFFFFF), 2, kStart);
  EXPECT_EQ(cache.Find(Ptr("", 0).name, kDnsTypePtr).at(0).expires,
            kStart + seconds(kMaxCachedTtlSeconds));
  cache.Add(Ptr("b", 10), 2, kStart);
  cache.Add(Ptr("c", 20), 2, kStart);
  std::vector<MdnsCacheEntry> evicted;
  cache.Add(Ptr("d", 30), 2, kStart, &evicted);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(Targets(cache.Find(Ptr("", 0).name, kDnsTypePtr)),
            (std::vector<std::string>{"forever", "c", "d"}));
  EXPECT_EQ(Targets(evicted), std::vector<std::string>{"b"}) << "the closest to expiry made room";
  EXPECT_EQ(cache.Evictions().overCapacity, 1u);
  EXPECT_EQ(cache.Evictions().overNameLimit, 0u);
}

TEST(MdnsCacheTest, AFullNameDropsAWithdrawnRecordOrElseItsOldestUnrefreshed) {
  MdnsCache cache(100, 3);
  cache.Add(Ptr("a", 4500), 2, kStart);
  cache.Add(Ptr("b", 4500), 2, kStart + seconds(1));
  cache.Add(Ptr("c", 4500), 2, kStart + seconds(2));
  cache.Add(Ptr("a", 4500), 2, kStart + seconds(3));  // a is refreshed; b is now the oldest.
  std::vector<MdnsCacheEntry> evicted;
  EXPECT_EQ(cache.Add(Ptr("d", 4500), 2, kStart + seconds(4), &evicted), MdnsCacheChange::kAdded);
  EXPECT_EQ(Targets(evicted), std::vector<std::string>{"b"});
  EXPECT_EQ(Targets(cache.Find(Ptr("", 0).name, kDnsTypePtr)),
            (std::vector<std::string>{"a", "c", "d"}))
      << "arrival order, the refreshed a still first";

  cache.Add(Ptr("d", 0), 2, kStart + seconds(5));
  evicted.clear();
  cache.Add(Ptr("e", 4500), 2, kStart + seconds(5), &evicted);
  EXPECT_EQ(Targets(evicted), std::vector<std::string>{"d"}) << "withdrawn, so it goes first";
  EXPECT_EQ(cache.Evictions().overNameLimit, 2u);
  EXPECT_EQ(cache.Evictions().firstNameOverLimit, "_quillbay-clip._tcp.local");

  // Other names have limits of their own, and a record already held takes no new room.
  EXPECT_EQ(cache.Add(Txt("v=1", 4500), 2, kStart + seconds(6)), MdnsCacheChange::kAdded);
  EXPECT_EQ(cache.Add(Ptr("e", 4500), 2, kStart + seconds(7)), MdnsCacheChange::kRefreshed);
  EXPECT_EQ(cache.Size(), 4u);
  EXPECT_EQ(cache.Evictions().overNameLimit, 2u);
  EXPECT_EQ(cache.Evictions().overCapacity, 0u);
}

TEST(MdnsCacheTest, NamesAndDataCompareIgnoringCase) {
  MdnsCache cache;
  DnsRecord upper = Ptr("ABC", 120);
  upper.name = {"_QUILLBAY-clip", "_TCP", "local"};
  cache.Add(upper, 2, kStart);
  EXPECT_EQ(cache.Add(Ptr("abc", 120), 2, kStart + seconds(1)), MdnsCacheChange::kRefreshed);
  cache.Add(Ptr("abc", 120), 3, kStart);
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(cache.Find(upper.name, kDnsTypePtr).size(), 2u);
  EXPECT_EQ(cache.FindCopies(Ptr("aBc", 0)).size(), 2u) << "one per interface";
  EXPECT_TRUE(cache.FindCopies(Ptr("abd", 0)).empty());
  EXPECT_EQ(cache.Find(upper.name, kDnsTypeTxt).size(), 0u);
}

// The indexes against the plain rules: a cache that scans a list of entries for everything,
// driven through the same random steps (announcements, refreshes, goodbyes, cache-flush
// replacements, expiry, refresh points), over few names so that the limits bite often.
class ScanningCache {
 public:
  ScanningCache(std::size_t capacity, std::size_t perName) : capacity(capacity), perName(perName) {}

  void Add(DnsRecord record, std::uint32_t interfaceIndex, MdnsTime now) {
    record.ttl = std::min(record.ttl, kMaxCachedTtlSeconds);
    auto held = std::find_if(entries.begin(), entries.end(), [&](const MdnsCacheEntry& e) {
      return e.interfaceIndex == interfaceIndex && SameRecord(e.record, record);
    });
    if (record.ttl == 0) {
      if (held == entries.end() || held->goodbye) return;
      held->goodbye = true;
      held->record.ttl = 0;
      held->expires = std::min(held->expires, now + seconds(1));
      return;
    }
    if (record.cacheFlush) {
      for (MdnsCacheEntry& other : entries) {
        if (other.interfaceIndex == interfaceIndex && other.record.type == record.type &&
            other.record.rclass == record.rclass && SameDnsName(other.record.name, record.name) &&
            !SameRecordData(other.record, record) && other.received + seconds(1) <= now) {
          other.goodbye = true;
          other.expires = std::min(other.expires, now + seconds(1));
        }
      }
    }
    if (held != entries.end()) {
      *held = {record, interfaceIndex, now, now + seconds(record.ttl), 0, false, held->arrival};
      return;
    }
    std::vector<MdnsCacheEntry>::iterator victim = entries.end();
    for (auto e = entries.begin(); e != entries.end(); ++e) {
      if (!SameDnsName(e->record.name, record.name)) continue;
      // A withdrawn one first, then the one received longest ago.
      if (victim == entries.end() || std::make_pair(!e->goodbye, e->received) <
                                         std::make_pair(!victim->goodbye, victim->received)) {
        victim = e;
      }
    }
    const auto named = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
      return SameDnsName(e.record.name, record.name);
    });
    if (static_cast<std::size_t>(named) >= perName) {
      entries.erase(victim);
    } else if (entries.size() >= capacity) {
      entries.erase(
          std::min_element(entries.begin(), entries.end(),
                           [](const auto& a, const auto& b) { return a.expires < b.expires; }));
    }
    entries.push_back({record, interfaceIndex, now, now + seconds(record.ttl), 0, false, 0});
  }

  std::vector<MdnsCacheEntry> entries;  // Arrival order.

 private:
  std::size_t capacity;
  std::size_t perName;
};

std::vector<std::string> Describe(const std::vector<MdnsCacheEntry>& entries) {
  std::vector<std::string> texts;
  for (const MdnsCacheEntry& e : entries) {
    texts.push_back(DnsNameToText(e.record.name) + " " + std::to_string(e.record.type) + " " +
                    std::to_string(e.interfaceIndex) + " " + std::to_string(e.record.ttl) + " " +
                    std::to_string(e.expires.time_since_epoch().count()) +
                    (e.record.target.empty() ? "" : " " + DnsNameToText(e.record.target)) +
                    (e.record.strings.empty() ? "" : " " + e.record.strings.front()));
  }
  return texts;
}

TEST(MdnsCacheTest, IndexesAgreeWithAScanOfEveryEntry) {
  std::mt19937 random(11);
  MdnsCache cache(24, 6);
  ScanningCache model(24, 6);
  MdnsTime now = kStart;
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    now += milliseconds(random() % 900);
    const std::string instance = std::string(1, static_cast<char>('a' + random() % 12));
    DnsRecord record =
        random() % 2 ? Ptr(instance, 5 + random() % 40) : Txt(instance, 5 + random() % 40);
    if (random() % 2) record.name.front() = "other";
    if (random() % 8 == 0) record.ttl = 0;
    const std::uint32_t interfaceIndex = 2 + random() % 2;
    cache.Add(record, interfaceIndex, now);
    model.Add(record, interfaceIndex, now);

    if (random() % 5 == 0) {
      const std::vector<MdnsCacheEntry> expired = cache.Expire(now);
      std::vector<MdnsCacheEntry> modelExpired;
      std::erase_if(model.entries, [&](const MdnsCacheEntry& e) {
        if (e.expires > now) return false;
        modelExpired.push_back(e);
        return true;
      });
      ASSERT_EQ(Describe(expired), Describe(modelExpired));
    }
    std::vector<MdnsCacheEntry> live;
    for (const MdnsCacheEntry& e : model.entries) {
      if (!e.goodbye && SameDnsName(e.record.name, record.name) && e.record.type == record.type) {
        live.push_back(e);
      }
    }
    ASSERT_EQ(Describe(cache.Find(record.name, record.type)), Describe(live));
    ASSERT_EQ(cache.Size(), model.entries.size());
    std::optional<MdnsTime> next;
    for (const MdnsCacheEntry& e : model.entries) {
      // Nothing takes refresh questions here, so each live entry's next point is its first.
      const MdnsTime at = e.goodbye
                              ? e.expires
                              : std::min(e.expires, e.received + milliseconds(e.record.ttl * 800));
      if (!next || at < *next) next = at;
    }
    ASSERT_EQ(cache.NextEvent(), next);
  }
}
}  // namespace
}  // namespace Quillbay::Network
