#include "network/discovery/bonjour_discovery_manager.h"

#include <stdexcept>
#include <utility>

#include "network/base/join_or_release.h"
#include "network/discovery/bonjour_discovery_manager_impl.h"

namespace Quillbay::Network {
namespace {

BonjourDiscoveryEnvironment Checked(BonjourDiscoveryEnvironment environment) {
  if (!environment.dnsSd) throw std::invalid_argument("discovery needs a DNS-SD service");
  return CompleteDiscoveryEnvironment(std::move(environment));
}

BonjourDiscoveryEnvironment WithService(std::shared_ptr<DnsSdService> dnsSd) {
  BonjourDiscoveryEnvironment environment;
  environment.dnsSd = std::move(dnsSd);
  return environment;
}

}  // namespace

BonjourDiscoveryManager::BonjourDiscoveryManager(std::shared_ptr<DnsSdService> dnsSd)
    : BonjourDiscoveryManager(WithService(std::move(dnsSd))) {}

BonjourDiscoveryManager::BonjourDiscoveryManager(BonjourDiscoveryEnvironment environment)
    : impl(std::make_shared<Impl>(Checked(std::move(environment)))) {}

BonjourDiscoveryManager::~BonjourDiscoveryManager() {
  impl->Stop();
  // A browse callback that is still running may hold the last other reference; waiting for it
  // here keeps the DNS-SD service from being destroyed on its own callback thread.
  impl->callbacks->Close();
}

void BonjourDiscoveryManager::SetListener(std::shared_ptr<BonjourDiscoveryListener> listener) {
  std::lock_guard lock(impl->mutex);
  impl->listener = listener;
}

void BonjourDiscoveryManager::Start(const BonjourServiceConfig& config) { impl->Start(config); }

void BonjourDiscoveryManager::Stop() { impl->Stop(); }

void BonjourDiscoveryManager::ResolveAgain(const std::string& id, bool quiet) {
  {
    std::lock_guard lock(impl->mutex);
    const auto device = impl->devices.find(id);
    if (!impl->running || device == impl->devices.end()) return;
    for (const std::string& service : device->second.services) {
      const auto [entry, added] = impl->resolveAgain.emplace(service, quiet);
      if (!added) entry->second = entry->second && quiet;
    }
  }
  if (!quiet) {
    impl->Log("Windows DNS-SD device did not answer at its endpoint; resolving again id=" + id);
  }
  impl->WakeProbeThread();
}

BonjourDiscoveryManager::Impl::Impl(BonjourDiscoveryEnvironment environmentIn)
    : environment(std::move(environmentIn)), dnsSd(*environment.dnsSd), clock(*environment.clock) {}

BonjourDiscoveryManager::Impl::~Impl() {
  // Stop has run; a probe thread object left behind by a Start that was stopped meanwhile
  // (or one let go by Stop on that thread) must not be joinable here.
  JoinOrRelease(probeThread);
}

void BonjourDiscoveryManager::Impl::Start(const BonjourServiceConfig& newConfig) {
  Stop();
  if (newConfig.instanceId.empty()) {
    Log("Windows DNS-SD start skipped: empty local instance id");
    return;
  }
  std::uint64_t run = 0;
  {
    std::lock_guard lock(mutex);
    config = newConfig;
    running = true;
    run = ++currentRun;
    devicesDropped = 0;
    tableLimitSaid = false;
    probeLimitSaid = false;
  }
  RegisterService();
  StartBrowse();
  std::thread thread([self = shared_from_this(), run] { self->ProbeThreadMain(run); });
  std::thread stale;
  {
    std::lock_guard lock(mutex);
    // A listener may have stopped the manager while it was being started; that Stop found no
    // thread to join, so this one is joined here (it ends at once).
    if (IsCurrentRun(run)) {
      stale = std::exchange(probeThread, std::move(thread));
    } else {
      stale = std::move(thread);
    }
  }
  JoinOrRelease(stale);
}

void BonjourDiscoveryManager::Impl::Stop() {
  DnsSdRequestId browse = 0;
  std::vector<DnsSdRequestId> resolves;
  {
    std::lock_guard lock(mutex);
    if (!running) return;
    running = false;
    for (auto& [id, entry] : devices) {
      entry.due = false;
      entry.attempts = 0;
      entry.inFlight = false;
    }
    browse = std::exchange(browseRequest, 0);
    for (const auto& [generation, request] : resolvesInFlight) resolves.push_back(request);
  }
  WakeProbeThread();

  // Resolves end first: each holds a browse callback for up to the resolve wait, and those
  // callbacks must be gone before the tables are emptied and the empty list is published.
  for (const DnsSdRequestId request : resolves) dnsSd.Cancel(request);
  if (browse != 0) dnsSd.Cancel(browse);
  callbacks->WaitIdle();

  WithdrawService();

  std::thread thread;
  {
    std::lock_guard lock(mutex);
    thread = std::move(probeThread);
  }
  JoinOrRelease(thread);

  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(mutex);
    registered = false;
    devices.clear();
    services.clear();
    pendingResolves.clear();
    resolvesInFlight.clear();
    resolveAgain.clear();
    dropped = devicesDropped;
  }
  PublishDevices();
  if (dropped != 0) {
    Log("Windows DNS-SD devices that never answered a probe dropped for newer ones: " +
        std::to_string(dropped));
  }
  Log("Windows DNS-SD manager stopped");
}

void BonjourDiscoveryManager::Impl::PublishDevices() {
  std::vector<BonjourDiscoveryDevice> list;
  std::shared_ptr<BonjourDiscoveryListener> target;
  {
    std::lock_guard lock(mutex);
    list.reserve(devices.size());
    for (const auto& [id, entry] : devices) list.push_back(entry.device);
    target = listener.lock();
  }
  if (target) target->OnBonjourDevicesChanged(list);
}

void BonjourDiscoveryManager::Impl::WakeProbeThread() {
  std::lock_guard lock(mutex);
  ++wakeSerial;
  clock.NotifyAll(wake);
}

}  // namespace Quillbay::Network
