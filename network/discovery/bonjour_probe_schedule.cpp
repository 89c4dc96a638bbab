// The probe thread: probes every device that is due, one after the other, and sleeps until
// the next one is due or it is woken.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "network/discovery/bonjour_discovery_manager_impl.h"

namespace Quillbay::Network {
namespace {

// The longest single wait; the thread then looks at the table again.
constexpr std::chrono::milliseconds kLongestWait(86'400'000);

// One device to probe, copied out of the table so the probe runs without the lock.
struct ProbeWorkItem {
  std::string id;
  std::string label;
  std::uint64_t sequence = 0;
  std::vector<Ipv6Endpoint> endpoints;
};

}  // namespace

void BonjourDiscoveryManager::Impl::ProbeThreadMain(std::uint64_t run) {
  for (;;) {
    ProbeDevices(run);
    ResolveDueAgain(run);

    std::unique_lock lock(mutex);
    if (!IsCurrentRun(run)) return;
    if (!resolveAgain.empty()) continue;  // Asked for while the last ones ran.
    std::optional<DiscoveryTime> earliest;
    for (const auto& [id, entry] : devices) {
      if (entry.device.endpoints.empty() || !entry.due) continue;
      if (!earliest || entry.dueTime < *earliest) earliest = entry.dueTime;
    }
    const std::uint64_t serial = wakeSerial;
    if (!earliest) {
      while (wakeSerial == serial && IsCurrentRun(run)) {
        clock.WaitUntil(lock, wake, DiscoveryTime::max());
      }
      continue;
    }
    for (;;) {
      const DiscoveryTime now = clock.Now();
      if (now >= *earliest) break;
      // Rounded up to whole milliseconds, so the wait never ends just short of the due time.
      auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*earliest - now);
      if (remaining > kLongestWait) remaining = kLongestWait;
      clock.WaitUntil(lock, wake, now + remaining);
      if (wakeSerial != serial || !IsCurrentRun(run)) break;
    }
  }
}

void BonjourDiscoveryManager::Impl::ResolveDueAgain(std::uint64_t run) {
  std::map<std::string, bool> due;
  {
    std::lock_guard lock(mutex);
    if (!IsCurrentRun(run)) return;
    due.swap(resolveAgain);
  }
  // Each blocks this thread for up to the resolve wait; probes wait meanwhile, as they would
  // for a probe of a device that does not answer.
  for (const auto& [service, quiet] : due) {
    {
      std::lock_guard lock(mutex);
      if (!IsCurrentRun(run)) return;
    }
    Resolve(service, quiet ? ResolveMode::kAgainQuietly : ResolveMode::kAgain);
  }
}

void BonjourDiscoveryManager::Impl::ProbeDevices(std::uint64_t run) {
  const DiscoveryTime start = clock.Now();
  std::vector<ProbeWorkItem> items;
  double timeoutSeconds = 0;
  std::size_t waiting = 0;
  bool firstWait = false;
  {
    std::lock_guard lock(mutex);
    if (!IsCurrentRun(run)) return;
    timeoutSeconds = config.probeTimeoutSeconds;
    for (const std::string& id : TakeDueDevices(devices, start, kMaxProbesPerCycle, waiting)) {
      const DiscoveryDeviceEntry& entry = devices.at(id);
      items.push_back({id, entry.label, entry.sequence, entry.device.endpoints});
    }
    firstWait = waiting != 0 && !probeLimitSaid;
    probeLimitSaid = probeLimitSaid || waiting != 0;
  }
  if (firstWait) {
    Log("Windows DNS-SD probing at most " + std::to_string(kMaxProbesPerCycle) +
        " devices at a time; " + std::to_string(waiting) + " more wait for their turn");
  }

  bool changed = false;
  for (const ProbeWorkItem& item : items) {
    // True when the item no longer matters: stopped, device gone, or its endpoints or label
    // changed since it was taken.
    auto stale = [this, &item, run] {
      const auto found = devices.find(item.id);
      return !IsCurrentRun(run) || found == devices.end() ||
             found->second.sequence != item.sequence;
    };
    {
      std::lock_guard lock(mutex);
      if (!IsCurrentRun(run)) break;
    }
    const TcpProbeOutcome outcome =
        environment.probe(item.endpoints, item.label, timeoutSeconds, [this, &stale] {
          std::lock_guard lock(mutex);
          return stale();
        });

    std::lock_guard lock(mutex);
    if (stale()) continue;
    DiscoveryDeviceEntry& entry = devices.at(item.id);
    const ProbeVerdict verdict = ApplyProbeOutcome(entry, outcome, clock.Now());
    // Written under the lock, so the summary and the line after it stay together.
    if (verdict.logSummary) Log(FormatProbeSummary(item.label, outcome));
    if (verdict.passed) {
      changed = true;
      Log("Windows DNS-SD device reachable id=" + item.id +
          " endpoint=" + DescribeEndpoint(entry.device.endpoint));
    }
  }
  if (changed) PublishDevices();
}

}  // namespace Quillbay::Network
