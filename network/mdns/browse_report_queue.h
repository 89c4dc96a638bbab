#pragma once
// The browse reports that wait for a browse's callback while it is busy (discovery resolves
// inside it, for up to seconds). Reports of one instance fold into the latest, which keeps
// the place of the first: the receiver only needs where the instance stands now. At most
// `limit` wait; beyond it one is dropped. Not thread-safe; its owner locks.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "network/dns_sd/dns_sd_service.h"

namespace Quillbay::Network {

class BrowseReportQueue {
 public:
  explicit BrowseReportQueue(std::size_t limit);

  // Queues `record`, or folds it into the waiting report of the same instance (names
  // compare ignoring ASCII case). Returns the report dropped to make room: the oldest
  // arrival, or the oldest departure when only departures wait, since a departure dropped
  // would leave the receiver holding an instance that is gone.
  std::optional<DnsSdBrowseRecord> Push(const DnsSdBrowseRecord& record);
  // The report that waited longest, if any.
  std::optional<DnsSdBrowseRecord> Pop();

  bool Empty() const { return waiting.empty(); }
  std::size_t Size() const { return waiting.size(); }

 private:
  const std::size_t limit;
  std::uint64_t nextPlace = 0;
  std::map<std::uint64_t, DnsSdBrowseRecord> waiting;              // By place in the queue.
  std::unordered_map<std::string, std::uint64_t> placeByInstance;  // Lower-case name -> place.
};

}  // namespace Quillbay::Network
