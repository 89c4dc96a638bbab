// Browsing for peers, resolving each instance, and keeping the device table in step.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "network/addresses/ip_address_text.h"
#include "network/discovery/bonjour_discovery_manager_impl.h"
#include "network/discovery/bonjour_service_records.h"

namespace Quillbay::Network {
namespace {

// Time given to a resolve after its cancellation before it is given up.
constexpr std::chrono::milliseconds kCancelWait(1'000);
// The shortest resolve wait, whatever the configuration says.
constexpr double kMinResolveWaitSeconds = 0.1;

// The answer to one resolve. Shared with the service's callback, which may come after the
// resolve gave up waiting for it.
struct ResolveContext {
  DiscoveryEvent done;
  std::mutex mutex;  // Guards status and instance.
  std::uint32_t status = kDnsSdSuccess;
  std::optional<DnsSdInstance> instance;
};

// DnsServiceBrowse and DnsQuery_W results are shown signed, as Windows shows them.
std::string SignedStatus(std::uint32_t status) {
  return std::to_string(static_cast<std::int32_t>(status));
}

bool HasSameEndpoint(const std::vector<Ipv6Endpoint>& list, const Ipv6Endpoint& endpoint) {
  return std::any_of(list.begin(), list.end(), [&endpoint](const Ipv6Endpoint& other) {
    return SameEndpoint(endpoint, other);
  });
}

}  // namespace

void BonjourDiscoveryManager::Impl::StartBrowse() {
  // The gate is checked before the manager is: after the destructor closed it, no callback
  // reaches the manager or keeps it alive.
  auto onRecord = [gate = callbacks, weak = weak_from_this()](std::uint32_t status,
                                                              const DnsSdBrowseRecord* record) {
    const std::optional<CallbackGate::Pass> pass = gate->Enter();
    if (!pass) return;
    if (const std::shared_ptr<Impl> self = weak.lock()) self->OnBrowse(status, record);
  };
  DnsSdRequestId request = 0;
  const std::uint32_t status = dnsSd.Browse(kQuillbayServiceType, std::move(onRecord), request);
  const bool started = status == kDnsSdSuccess || status == kDnsRequestPending;
  bool cancel = false;
  {
    std::lock_guard lock(mutex);
    // A listener may have stopped the manager from inside an early browse callback.
    if (started && running) {
      browseRequest = request;
    } else {
      cancel = started;
    }
  }
  if (cancel) dnsSd.Cancel(request);
  Log(std::string("Windows DNS-SD browse scheduled query=") + kQuillbayServiceType +
      " status=" + SignedStatus(status));
}

void BonjourDiscoveryManager::Impl::OnBrowse(std::uint32_t status,
                                             const DnsSdBrowseRecord* record) {
  if (status != kDnsSdSuccess) {
    Log("Windows DNS-SD browse callback status=" + std::to_string(status));
    return;
  }
  if (!running || record == nullptr || record->target.empty()) return;
  if (record->ttl == 0) {
    RemoveService(record->target, 0);
  } else {
    // Runs on this callback thread and holds it for the length of the resolve.
    Resolve(record->target);
  }
}

void BonjourDiscoveryManager::Impl::Resolve(const std::string& serviceInstance, ResolveMode mode) {
  const bool fresh = mode != ResolveMode::kBrowsed;
  std::uint64_t generation = 0;
  double waitSeconds = 0;
  {
    std::lock_guard lock(mutex);
    if (!running) return;
    generation = ++generationCounter;
    pendingResolves[serviceInstance] = generation;
    waitSeconds = config.resolveWaitSeconds;
  }

  auto context = std::make_shared<ResolveContext>();
  auto onResolved = [context, clockHolder = environment.clock](std::uint32_t status,
                                                               const DnsSdInstance* instance) {
    {
      std::lock_guard lock(context->mutex);
      context->status = status;
      if (status == kDnsSdSuccess && instance != nullptr) context->instance = *instance;
    }
    context->done.Set(*clockHolder);
  };
  DnsSdRequestId request = 0;
  const std::uint32_t started =
      fresh ? dnsSd.ResolveFresh(serviceInstance, std::move(onResolved), request)
            : dnsSd.Resolve(serviceInstance, std::move(onResolved), request);
  if (started != kDnsSdSuccess && started != kDnsRequestPending) {
    std::lock_guard lock(context->mutex);
    context->status = started;
  } else {
    bool cancelNow = false;
    {
      std::lock_guard lock(mutex);
      if (running) {
        resolvesInFlight[generation] = request;
      } else {
        cancelNow = true;  // Stop came first and did not see this request.
      }
    }
    if (cancelNow) dnsSd.Cancel(request);
    const auto waitMs = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::max(waitSeconds, kMinResolveWaitSeconds) * 1000));
    bool answered = context->done.WaitFor(clock, waitMs);
    if (!answered) {
      dnsSd.Cancel(request);
      answered = context->done.WaitFor(clock, kCancelWait);
    }
    {
      std::lock_guard lock(mutex);
      resolvesInFlight.erase(generation);
    }
    if (!answered) {
      // The context stays with the service's callback, which may still come and fill it.
      Log("Windows DNS-SD resolve cancellation timed out; retaining callback context");
      return;
    }
  }

  std::uint32_t status = 0;
  std::optional<DnsSdInstance> instance;
  {
    std::lock_guard lock(context->mutex);
    status = context->status;
    instance = std::move(context->instance);
  }
  if ((status != kDnsSdSuccess || !instance) && fresh) {
    // Nothing answered: the peer is down, or its answer was lost. Asked as a browse would ask,
    // the records still cached answer while they live; once they expired, the device goes.
    {
      std::lock_guard lock(mutex);
      const auto pending = pendingResolves.find(serviceInstance);
      if (pending == pendingResolves.end() || pending->second != generation) return;
      pendingResolves.erase(pending);
    }
    if (mode != ResolveMode::kAgainQuietly) {
      Log("Windows DNS-SD resolve again unanswered service=" + serviceInstance +
          " status=" + std::to_string(status));
    }
    Resolve(serviceInstance, ResolveMode::kBrowsed);
    return;
  }
  if (status != kDnsSdSuccess || !instance) {
    if (IsCurrentResolve(serviceInstance, generation)) {
      RemoveService(serviceInstance, generation);
      Log("Windows DNS-SD resolve failed service=" + serviceInstance +
          " status=" + std::to_string(status));
    }
    return;
  }
  HandleResolvedInstance(*instance, serviceInstance, generation);
}

bool BonjourDiscoveryManager::Impl::IsCurrentResolve(const std::string& serviceInstance,
                                                     std::uint64_t generation) {
  std::lock_guard lock(mutex);
  const auto pending = pendingResolves.find(serviceInstance);
  return running && pending != pendingResolves.end() && pending->second == generation;
}

void BonjourDiscoveryManager::Impl::HandleResolvedInstance(const DnsSdInstance& instance,
                                                           const std::string& serviceInstance,
                                                           std::uint64_t generation) {
  if (!IsCurrentResolve(serviceInstance, generation)) return;
  const std::string id = FindTxtValue(instance, "id");
  std::string localId;
  {
    std::lock_guard lock(mutex);
    localId = config.instanceId;
  }
  // Our own announcement comes back to us like any other.
  if (id.empty() || id == localId) {
    RemoveService(serviceInstance, generation);
    return;
  }
  // Peers without the secure pairing protocol cannot be talked to.
  if (FindTxtValue(instance, "tls") != "1" || FindTxtValue(instance, "pair") != "1" ||
      FindTxtValue(instance, "dhello") != "1") {
    RemoveService(serviceInstance, generation);
    Log("Windows DNS-SD ignored service without secure pairing service=" + serviceInstance);
    return;
  }

  BonjourDiscoveryDevice device;
  device.id = id;
  device.name = FindTxtValue(instance, "name");
  device.serviceInstance = serviceInstance;
  device.w = ParseTxtUnsigned(FindTxtValue(instance, "w"));
  device.h = ParseTxtUnsigned(FindTxtValue(instance, "h"));
  device.os = ParseTxtUnsigned(FindTxtValue(instance, "os"));
  device.lastSeen = ToSteadySeconds(clock.Now());
  const std::string label = InstanceLabelFromServiceName(serviceInstance);

  const std::vector<LocalIpv6Interface> interfaces = environment.localInterfaces();
  std::vector<Ipv6Endpoint> resolved;
  if (instance.ipv6) {
    const std::string text = FormatIpv6Address(*instance.ipv6);
    if (!text.empty()) {
      resolved.push_back({StripScopeSuffix(text), instance.port, instance.interfaceIndex,
                          FindIpv6InterfaceName(interfaces, instance.interfaceIndex)});
    }
  }
  for (Ipv6Endpoint& endpoint : QueryHostAddresses(instance)) {
    if (!HasSameEndpoint(resolved, endpoint)) resolved.push_back(std::move(endpoint));
  }
  device.endpoints = BuildProbeCandidates(resolved, interfaces, environment.neighbors());

  if (device.endpoints.empty() || label.empty() || device.os < 1 || device.os > 4) {
    RemoveService(serviceInstance, generation);
    Log("Windows DNS-SD ignored invalid service=" + serviceInstance + " ipv6Endpoints=" +
        std::to_string(device.endpoints.size()) + " os=" + std::to_string(device.os));
    return;
  }
  device.endpoint = device.endpoints.front();

  DeviceMergeOutcome outcome = DeviceMergeOutcome::kUnchanged;
  std::string firstDropped;  // Set when the table's limit bites for the first time this run.
  {
    std::lock_guard lock(mutex);
    const auto pending = pendingResolves.find(serviceInstance);
    // A newer resolve of the same name started meanwhile; its outcome is the one that counts.
    if (!running || pending == pendingResolves.end() || pending->second != generation) return;
    // Its outcome is applied; a later resolve of the name records itself anew. Kept, the
    // names of a flood of instances would pile up here.
    pendingResolves.erase(pending);
    if (devices.count(id) == 0) {
      if (auto removed = MakeRoomForNewDevice(devices)) {
        ForgetServices(removed->second, removed->first);
        ++devicesDropped;
        if (!tableLimitSaid) firstDropped = removed->first;
        tableLimitSaid = true;
      }
    }
    const std::uint32_t dp = ParseTxtUnsigned(FindTxtValue(instance, "dp"));
    outcome =
        MergeResolvedDevice(devices, std::move(device), label, dp, clock.Now(), sequenceCounter);
    NoteService(serviceInstance, id);
  }
  if (!firstDropped.empty()) {
    Log("Windows DNS-SD device table holds at most " + std::to_string(kMaxUnprovenDevices) +
        " devices that never answered a probe; the one seen longest ago makes room, first id=" +
        firstDropped);
  }
  if (outcome == DeviceMergeOutcome::kUnchanged) return;
  Log(std::string("Windows DNS-SD device ") +
      (outcome == DeviceMergeOutcome::kDiscovered ? "discovered " : "updated ") + "id=" + id +
      " service=" + serviceInstance + " " + DescribeServiceInstance(instance));
  PublishDevices();
  WakeProbeThread();
}

std::vector<Ipv6Endpoint> BonjourDiscoveryManager::Impl::QueryHostAddresses(
    const DnsSdInstance& instance) {
  std::vector<Ipv6Endpoint> endpoints;
  if (instance.hostName.empty()) return endpoints;
  std::vector<std::string> addresses;
  const std::uint32_t status = dnsSd.QueryHostAddresses(instance.hostName, addresses);
  if (status != kDnsSdSuccess) {
    Log("Windows DNS-SD host query failed host=" + instance.hostName +
        " type=AAAA status=" + SignedStatus(status));
    return endpoints;
  }
  for (const std::string& address : addresses) {
    Ipv6Endpoint endpoint{StripScopeSuffix(address), instance.port, 0, {}};
    if (endpoint.address.empty() || HasSameEndpoint(endpoints, endpoint)) continue;
    endpoints.push_back(std::move(endpoint));
  }
  return endpoints;
}

void BonjourDiscoveryManager::Impl::RemoveService(const std::string& serviceInstance,
                                                  std::uint64_t generation) {
  std::string id;
  {
    std::lock_guard lock(mutex);
    const auto pending = pendingResolves.find(serviceInstance);
    if (generation != 0 && (pending == pendingResolves.end() || pending->second != generation)) {
      return;
    }
    if (pending != pendingResolves.end()) pendingResolves.erase(pending);
    const auto service = services.find(serviceInstance);
    if (service == services.end()) return;
    id = service->second;
    services.erase(service);
    if (const auto device = devices.find(id); device != devices.end()) {
      ForgetServices(device->second, id);
      devices.erase(device);
    }
  }
  Log("Windows DNS-SD device disappeared id=" + id + " service=" + serviceInstance);
  PublishDevices();
}

void BonjourDiscoveryManager::Impl::NoteService(const std::string& serviceInstance,
                                                const std::string& id) {
  const auto previous = services.find(serviceInstance);
  if (previous != services.end() && previous->second != id) {
    if (const auto owner = devices.find(previous->second); owner != devices.end()) {
      std::erase(owner->second.services, serviceInstance);
    }
  }
  services[serviceInstance] = id;
  std::vector<std::string>& named = devices.at(id).services;
  if (std::find(named.begin(), named.end(), serviceInstance) != named.end()) return;
  named.push_back(serviceInstance);
  if (named.size() > kMaxServicesPerDevice) {
    services.erase(named.front());
    named.erase(named.begin());
  }
}

void BonjourDiscoveryManager::Impl::ForgetServices(const DiscoveryDeviceEntry& removed,
                                                   const std::string& id) {
  // A departure of one of them later finds nothing to remove, and says nothing.
  for (const std::string& service : removed.services) {
    const auto named = services.find(service);
    if (named != services.end() && named->second == id) services.erase(named);
  }
}

}  // namespace Quillbay::Network
