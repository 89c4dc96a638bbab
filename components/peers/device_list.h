#pragma once
// The device list: the computers that discovery reports, turned into device records, merged
// with the peers that sessions are connected to. Pure functions.

#include <string>
#include <vector>

#include "components/peers/peer_device.h"
#include "network/discovery/bonjour_discovery_device.h"

namespace Quillbay::Components {

// The id of an accepted connection's device until the peer's Hello names it: "endpoint:" and
// the connection's "[host]:port".
inline constexpr char kProvisionalDeviceIdPrefix[] = "endpoint:";
bool IsProvisionalDeviceId(const std::string& id);

// One record per reported device, in the report's order, read through its chosen endpoint. A
// device whose endpoint has no IPv6 address (empty, or without ':') is left out; a scoped
// address gets "%" and the interface index when it has no "%" yet.
std::vector<PeerDevice> DevicesFromDiscovery(
    const std::vector<Network::BonjourDiscoveryDevice>& reported);

// The discovered devices with the connected ones laid over them: each connected record
// replaces the fields of the first discovered device with the same id (bytewise), or is
// appended when there is none. Connected records come with available, connected and session
// already set.
std::vector<PeerDevice> MergeDeviceList(std::vector<PeerDevice> discovered,
                                        const std::vector<PeerDevice>& connected);

}  // namespace Quillbay::Components
