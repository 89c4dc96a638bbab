#pragma once
// One entry of the device list that the tray shows: a computer that discovery found, one that
// a session is connected to, or both. Plain value.

#include <cstdint>
#include <string>

namespace Quillbay::Components {

struct PeerDevice {
  // The peer's local device id; a provisional "endpoint:" id for an accepted connection
  // before its Hello tells who it is.
  std::string id;
  std::wstring name;          // Display name.
  std::string address;        // IPv6 text; a scoped address carries "%" and the interface index.
  std::string interfaceName;  // The local interface it was seen on; empty when none.
  std::uint16_t port = 0;
  bool available = false;     // Discovery found it reachable, or a session to it is active.
  bool connected = false;     // An active session to it exists.
  std::uint64_t session = 0;  // That session's id; 0 when none.

  bool operator==(const PeerDevice&) const = default;
};

}  // namespace Quillbay::Components
