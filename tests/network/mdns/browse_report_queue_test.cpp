#include "network/mdns/browse_report_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Quillbay::Network {
namespace {

using Report = std::pair<std::string, std::uint32_t>;

std::vector<Report> PopAll(BrowseReportQueue& queue) {
  std::vector<Report> reports;
  while (std::optional<DnsSdBrowseRecord> record = queue.Pop()) {
    reports.emplace_back(record->target, record->ttl);
  }
  return reports;
}

TEST(BrowseReportQueueTest, ReportsOfOneInstanceFoldIntoTheLatestAtTheFirstPlace) {
  BrowseReportQueue queue(8);
  EXPECT_FALSE(queue.Push({"a.x.local", 120}));
  EXPECT_FALSE(queue.Push({"b.x.local", 120}));
  EXPECT_FALSE(queue.Push({"A.X.local", 0}));
  EXPECT_EQ(queue.Size(), 2u);
  EXPECT_EQ(PopAll(queue), (std::vector<Report>{{"A.X.local", 0}, {"b.x.local", 120}}));
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.Pop());
}

TEST(BrowseReportQueueTest, OverItsLimitTheOldestArrivalMakesRoomBeforeAnyDeparture) {
  struct Case {
    std::vector<Report> pushed;
    Report dropped;
    std::vector<Report> left;
    const char* why;
  };
  const Case cases[] = {
      {{{"gone", 0}, {"a", 120}, {"b", 120}, {"c", 120}},
       {"a", 120},
       {{"gone", 0}, {"b", 120}, {"c", 120}},
       "a departure stays: dropping it would leave the receiver holding a vanished instance"},
      {{{"d1", 0}, {"d2", 0}, {"d3", 0}, {"d4", 0}},
       {"d1", 0},
       {{"d2", 0}, {"d3", 0}, {"d4", 0}},
       "only departures wait: the oldest goes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BrowseReportQueue queue(3);
    std::vector<Report> dropped;
    for (const auto& [target, ttl] : c.pushed) {
      if (std::optional<DnsSdBrowseRecord> out = queue.Push({target, ttl})) {
        dropped.emplace_back(out->target, out->ttl);
      }
    }
    EXPECT_EQ(dropped, std::vector<Report>{c.dropped});
    EXPECT_EQ(PopAll(queue), c.left);
  }
}

}  // namespace
}  // namespace Quillbay::Network
