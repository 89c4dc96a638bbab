#pragma once
// How the discovery manager reports the devices it found.

#include <vector>

#include "network/discovery/bonjour_discovery_device.h"

namespace Quillbay::Network {

class BonjourDiscoveryListener {
 public:
  virtual ~BonjourDiscoveryListener() = default;

  // The whole current list, in no particular order. Called without any lock of the manager
  // held, from a DNS-SD callback thread, the probe thread or the thread that stops discovery,
  // possibly from two of them at once; each call carries a complete copy.
  virtual void OnBonjourDevicesChanged(const std::vector<BonjourDiscoveryDevice>& devices) = 0;
};

}  // namespace Quillbay::Network
