#include "components/peers/device_list.h"

#include <algorithm>

#include "network/base/text_encoding.h"

namespace Quillbay::Components {

bool IsProvisionalDeviceId(const std::string& id) {
  return id.starts_with(kProvisionalDeviceIdPrefix);
}

std::vector<PeerDevice> DevicesFromDiscovery(
    const std::vector<Network::BonjourDiscoveryDevice>& reported) {
  std::vector<PeerDevice> devices;
  for (const Network::BonjourDiscoveryDevice& found : reported) {
    const Network::Ipv6Endpoint& endpoint = found.endpoint;
    if (endpoint.address.find(':') == std::string::npos) continue;
    PeerDevice device;
    device.id = found.id;
    device.name = Utf8ToWide(found.name);
    device.address = endpoint.address;
    if (endpoint.interfaceIndex != 0 && device.address.find('%') == std::string::npos) {
      device.address += "%" + std::to_string(endpoint.interfaceIndex);
    }
    device.interfaceName = endpoint.interfaceName;
    device.port = endpoint.port;
    device.available = found.reachable;
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<PeerDevice> MergeDeviceList(std::vector<PeerDevice> discovered,
                                        const std::vector<PeerDevice>& connected) {
  for (const PeerDevice& record : connected) {
    const auto same = std::find_if(discovered.begin(), discovered.end(),
                                   [&](const PeerDevice& entry) { return entry.id == record.id; });
    if (same != discovered.end()) {
      *same = record;
    } else {
      discovered.push_back(record);
    }
  }
  return discovered;
}

}  // namespace Quillbay::Components
