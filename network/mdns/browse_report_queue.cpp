#include "network/mdns/browse_report_queue.h"

#include <algorithm>

#include "network/base/ascii_case.h"

namespace Quillbay::Network {
namespace {

std::string InstanceKey(const std::string& target) {
  std::string key = target;
  for (char& c : key) c = LowerAscii(c);
  return key;
}

}  // namespace

BrowseReportQueue::BrowseReportQueue(std::size_t limit) : limit(std::max<std::size_t>(limit, 1)) {}

std::optional<DnsSdBrowseRecord> BrowseReportQueue::Push(const DnsSdBrowseRecord& record) {
  std::string key = InstanceKey(record.target);
  if (const auto place = placeByInstance.find(key); place != placeByInstance.end()) {
    waiting[place->second] = record;
    return std::nullopt;
  }
  std::optional<DnsSdBrowseRecord> dropped;
  if (waiting.size() >= limit) {
    auto victim = std::find_if(waiting.begin(), waiting.end(),
                               [](const auto& entry) { return entry.second.ttl != 0; });
    if (victim == waiting.end()) victim = waiting.begin();
    placeByInstance.erase(InstanceKey(victim->second.target));
    dropped = std::move(victim->second);
    waiting.erase(victim);
  }
  waiting.emplace(nextPlace, record);
  placeByInstance.emplace(std::move(key), nextPlace++);
  return dropped;
}

std::optional<DnsSdBrowseRecord> BrowseReportQueue::Pop() {
  if (waiting.empty()) return std::nullopt;
  const auto first = waiting.begin();
  DnsSdBrowseRecord record = std::move(first->second);
  waiting.erase(first);
  placeByInstance.erase(InstanceKey(record.target));
  return record;
}

}  // namespace Quillbay::Network
