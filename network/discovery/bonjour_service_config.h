#pragma once
// What the discovery manager publishes about this computer and how long it waits, as the
// session layer hands it to BonjourDiscoveryManager::Start.

#include <cstdint>
#include <string>

namespace Quillbay::Network {

struct BonjourServiceConfig {
  std::string instanceId;            // This computer's device id: TXT "id" and the instance label.
  std::string name;                  // Display name, TXT "name"; may be empty.
  std::uint32_t w = 0;               // TXT "w".
  std::uint32_t h = 0;               // TXT "h".
  std::uint32_t os = 4;              // TXT "os".
  std::uint16_t port = 15040;        // SRV port: the port the session server bound.
  double resolveWaitSeconds = 5.0;   // How long one resolve may take (at least 0.1 s is used).
  double reserved1Seconds = 1.0;     // Carried along; discovery does not read it.
  double probeTimeoutSeconds = 1.0;  // Per-candidate time-out of the reachability probe.
  double reserved2Seconds = 7.5;     // Carried along; discovery does not read it.
};

}  // namespace Quillbay::Network
