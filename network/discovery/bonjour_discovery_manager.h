#pragma once
// Makes this computer visible on the local link as one "_quillbay-clip._tcp.local" DNS-SD
// instance and keeps a live list of the other computers that publish it: browses for the
// type, resolves every instance that appears, checks its TXT record, probes its addresses
// over TCP with a back-off until one answers, and hands the whole list to the listener
// whenever its visible state changes.
//
// Owned by the session layer, which calls Start, Stop, SetListener and the destructor from
// its own thread. DNS-SD callbacks and the probe thread enter on their own threads. Stop may
// also be called from inside the listener call, on any of those threads.

#include <memory>
#include <string>

#include "network/discovery/bonjour_discovery_environment.h"
#include "network/discovery/bonjour_discovery_listener.h"
#include "network/discovery/bonjour_service_config.h"
#include "network/dns_sd/dns_sd_service.h"

namespace Quillbay::Network {

class BonjourDiscoveryManager {
 public:
  // The platform's DNS-SD service with the real probe, clock and host information.
  BonjourDiscoveryManager() : BonjourDiscoveryManager(SystemDiscoveryEnvironment()) {}
  explicit BonjourDiscoveryManager(std::shared_ptr<DnsSdService> dnsSd);
  // Throws std::invalid_argument when environment.dnsSd is null.
  explicit BonjourDiscoveryManager(BonjourDiscoveryEnvironment environment);
  BonjourDiscoveryManager(const BonjourDiscoveryManager&) = delete;
  BonjourDiscoveryManager& operator=(const BonjourDiscoveryManager&) = delete;
  // Stops, then waits for DNS-SD callbacks still inside the manager.
  ~BonjourDiscoveryManager();

  // Keeps a weak reference; the listener's owner decides how long it lives.
  void SetListener(std::shared_ptr<BonjourDiscoveryListener> listener);

  // Stops first, then publishes, browses and starts the probe thread. An empty instanceId
  // leaves the manager stopped.
  void Start(const BonjourServiceConfig& config);

  // Ends browsing, publishing and probing, empties the list and publishes it once. Returns at
  // once when already stopped.
  void Stop();

  // The device `id` did not answer at its endpoint: its services are resolved again on the
  // probe thread, taking nothing cached, so that a peer that came back on another port or
  // address is found there. When nobody answers, they are resolved once more as a browse would,
  // from records still cached: a device whose records have expired (a computer switched off
  // minutes ago) then goes from the list, while one whose answer was lost stays. `quiet`
  // leaves out the lines of the attempt, for a device whose failures were told already; the
  // device's removal is always told. Returns at once; does nothing for an unknown device or
  // while stopped.
  void ResolveAgain(const std::string& id, bool quiet = false);

  class Impl;

 private:
  // Shared with the probe thread, which holds it for as long as it runs: when Stop is called
  // on that thread, the thread is let go instead of joined and ends on its own.
  std::shared_ptr<Impl> impl;
};

}  // namespace Quillbay::Network
