#pragma once
// The discovery manager's table of devices and the rules that change it: how a resolved
// device merges into it, how a probe outcome moves an entry along its back-off schedule.
// Pure functions over values; the manager calls them under its lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/discovery/bonjour_discovery_device.h"
#include "network/discovery/discovery_clock.h"
#include "network/probe/reachability_probe.h"

namespace Quillbay::Network {

struct DiscoveryDeviceEntry {
  BonjourDiscoveryDevice device;  // What the listener is shown.
  std::string label;              // Instance label; the probe's expected instance id.
  std::uint32_t dp = 0;           // TXT "dp"; only compared, to notice a change.
  // The sequence counter's value when the endpoints or label last changed; a probe outcome
  // counts only while it is unchanged.
  std::uint64_t sequence = 0;
  DiscoveryTime dueTime{};     // When the next probe may run.
  bool due = false;            // A probe is scheduled.
  std::uint64_t attempts = 0;  // Consecutive failed probes, 0 to 5.
  bool inFlight = false;       // A probe of this entry is running.
  bool reported = false;       // A probe outcome of the current sequence has been logged.
  // The service instances that name this device, oldest first; at most
  // kMaxServicesPerDevice.
  std::vector<std::string> services;
};

// Keyed by device id; two services that carry the same id share one entry.
using DiscoveryDeviceTable = std::map<std::string, DiscoveryDeviceEntry>;

// Anyone on the link can announce devices, so the table and the probes are bounded. A real
// peer answers its first probe within a second or two of being found; devices that never
// answered one are what forged announcements make, and at most this many are held.
inline constexpr std::size_t kMaxUnprovenDevices = 64;
// Devices taken into one probing cycle; the others wait for the next, earliest due first.
inline constexpr std::size_t kMaxProbesPerCycle = 8;
// A computer publishes one instance; a rename after a name conflict or a second network
// stack may add a few more under the same id. Beyond this the oldest name is let go.
inline constexpr std::size_t kMaxServicesPerDevice = 8;

// True for a device that answered a probe, now or before its endpoints last changed: such a
// device is never removed to make room for a new one.
bool AnsweredAProbe(const DiscoveryDeviceEntry& entry);

// Before a device that the table does not hold joins it: when `limit` devices that never
// answered a probe are held, removes the one of them seen longest ago (the first by id on a
// tie) and returns it with its id.
std::optional<std::pair<std::string, DiscoveryDeviceEntry>> MakeRoomForNewDevice(
    DiscoveryDeviceTable& table, std::size_t limit = kMaxUnprovenDevices);

// Takes up to `limit` devices due for a probe at `now`, earliest due first (then by id), and
// marks them in flight. `waiting` tells how many due devices were left for a later cycle.
std::vector<std::string> TakeDueDevices(DiscoveryDeviceTable& table, DiscoveryTime now,
                                        std::size_t limit, std::size_t& waiting);

enum class DeviceMergeOutcome { kDiscovered, kUpdated, kUnchanged };

// Merges a freshly resolved device. A new id is discovered and due for a probe now. The same
// device with the same dp only refreshes lastSeen. Anything else is an update: a changed
// endpoint set or label makes it unreachable and due now with a new sequence; a change of
// other fields keeps its reachability and probe state. A reachable device keeps its chosen
// endpoint while that is still among the new endpoints.
DeviceMergeOutcome MergeResolvedDevice(DiscoveryDeviceTable& table, BonjourDiscoveryDevice device,
                                       const std::string& label, std::uint32_t dp,
                                       DiscoveryTime now, std::uint64_t& sequenceCounter);

// Seconds until the next probe after a failed one: 1, 2, 4, 8, 16, then 30 for every later
// failure.
std::chrono::seconds ProbeBackoffDelay(std::uint64_t attempts);

struct ProbeVerdict {
  bool passed = false;      // The device became reachable; the list must be published.
  bool logSummary = false;  // The probe summary is due in the log.
};

// Applies the outcome of a probe of `entry` that finished at `now`. A pass makes the device
// reachable at the answering endpoint and ends the schedule; a failure schedules the next
// probe after the back-off and leaves the device as it was.
ProbeVerdict ApplyProbeOutcome(DiscoveryDeviceEntry& entry, const TcpProbeOutcome& outcome,
                               DiscoveryTime now);

}  // namespace Quillbay::Network
