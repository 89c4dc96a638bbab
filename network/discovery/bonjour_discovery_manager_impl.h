#pragma once
// The state of BonjourDiscoveryManager, shared by the files that implement its parts:
// bonjour_discovery_manager.cpp (start, stop, publication of the list),
// bonjour_discovery_publish.cpp (registration and withdrawal), bonjour_discovery_browse.cpp
// (browsing, resolving and the device table) and bonjour_probe_schedule.cpp (the probe
// thread). Only those files include it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "network/base/callback_gate.h"
#include "network/discovery/bonjour_discovery_manager.h"
#include "network/discovery/discovery_clock.h"
#include "network/discovery/discovery_device_table.h"

namespace Quillbay::Network {

class BonjourDiscoveryManager::Impl : public std::enable_shared_from_this<Impl> {
 public:
  explicit Impl(BonjourDiscoveryEnvironment environment);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  void Start(const BonjourServiceConfig& config);
  void Stop();
  // Hands a copy of the device list to the listener, with no lock held.
  void PublishDevices();
  // Ends the wait of the probe thread.
  void WakeProbeThread();

  // Publishing.
  void RegisterService();
  void WithdrawService();

  // Browsing and resolving.
  void StartBrowse();
  void OnBrowse(std::uint32_t status, const DnsSdBrowseRecord* record);
  // How a resolve was asked for.
  enum class ResolveMode {
    kBrowsed,  // The browse reported the instance; what is cached counts.
    // The device did not answer at its endpoint: nothing cached before the call counts
    // (DnsSdService::ResolveFresh). Unanswered, the instance is resolved again as browsed,
    // which still has its records while they live: a lost answer keeps the device, and a
    // device whose records expired goes.
    kAgain,
    kAgainQuietly,  // As kAgain, for a device whose failures are told already.
  };
  void Resolve(const std::string& serviceInstance, ResolveMode mode = ResolveMode::kBrowsed);
  // On the probe thread: the resolves that ResolveAgain asked for.
  void ResolveDueAgain(std::uint64_t run);
  bool IsCurrentResolve(const std::string& serviceInstance, std::uint64_t generation);
  void HandleResolvedInstance(const DnsSdInstance& instance, const std::string& serviceInstance,
                              std::uint64_t generation);
  std::vector<Ipv6Endpoint> QueryHostAddresses(const DnsSdInstance& instance);
  // Generation 0 removes unconditionally; any other only while it is the pending resolve.
  void RemoveService(const std::string& serviceInstance, std::uint64_t generation);
  // With the lock held: `serviceInstance` now names device `id`, which the table holds.
  void NoteService(const std::string& serviceInstance, const std::string& id);
  // With the lock held: the services that named a removed device go with it.
  void ForgetServices(const DiscoveryDeviceEntry& removed, const std::string& id);

  // Probing.
  void ProbeThreadMain(std::uint64_t run);
  void ProbeDevices(std::uint64_t run);
  // With the lock held: `run` is the run that is going on now.
  bool IsCurrentRun(std::uint64_t run) const { return running && run == currentRun; }

  // The system, or what a test put in its place.
  const BonjourDiscoveryEnvironment environment;
  DnsSdService& dnsSd;
  DiscoveryClock& clock;
  void Log(const std::string& message) const { environment.log(message); }

  std::mutex mutex;              // Guards every member below unless its comment says otherwise.
  std::condition_variable wake;  // The probe thread waits on it.
  std::uint64_t wakeSerial = 0;  // Raised by every wake-up, so a spurious return is told apart.
  std::weak_ptr<BonjourDiscoveryListener> listener;
  BonjourServiceConfig config;
  std::atomic<bool> running{false};  // Written under the lock; callbacks may read it without.
  std::uint64_t currentRun = 0;      // Raised by every Start; names the probe thread's run.
  std::thread probeThread;           // Moved in by Start and out by Stop, under the lock.

  DnsSdRequestId browseRequest = 0;  // 0 when no browse runs.
  // Held by every browse callback; Stop and the destructor wait on it.
  const std::shared_ptr<CallbackGate> callbacks = std::make_shared<CallbackGate>();

  bool registered = false;  // Register was called and DeRegister is still due.
  // Set by the registration callback; shared with it, so a late completion finds it alive.
  const std::shared_ptr<DiscoveryEvent> registration = std::make_shared<DiscoveryEvent>();

  std::map<std::string, std::string> services;           // Service instance -> device id.
  std::map<std::string, std::uint64_t> pendingResolves;  // Service instance -> latest generation.
  std::map<std::uint64_t, DnsSdRequestId> resolvesInFlight;  // Generation -> request, for Stop.
  // Services of devices that did not answer at their endpoint, to resolve again afresh on the
  // probe thread, each with whether to do it quietly; only names the service table holds.
  std::map<std::string, bool> resolveAgain;
  std::uint64_t generationCounter = 0;
  DiscoveryDeviceTable devices;
  std::uint64_t sequenceCounter = 0;
  // The limits of the device table and of probing, each logged once per run when it bites.
  std::uint64_t devicesDropped = 0;  // Unproven devices removed for new ones, this run.
  bool tableLimitSaid = false;
  bool probeLimitSaid = false;
};

}  // namespace Quillbay::Network
