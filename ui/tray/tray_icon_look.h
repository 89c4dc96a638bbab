#pragma once
// What the tray icon shows for each connection state reported by the peer-session layer.

#include <cstdint>
#include <string>

namespace Quillbay::UI {

// Connection states as the session layer reports them; the tray has a text for 4 too.
inline constexpr std::uint32_t kStateConnecting = 2;
inline constexpr std::uint32_t kStateConnected = 3;
inline constexpr std::uint32_t kStateDisconnecting = 4;
inline constexpr std::uint32_t kStateFailed = 5;

struct TrayIconLook {
  int iconResource;      // 200 idle or 201 connected.
  std::wstring tooltip;  // At most 127 UTF-16 units, as the tray's tooltip field takes.
};

// State 3 shows the connected icon; every other state the idle one. States other than 2 to 5
// (0 stopped, 1 discovering, anything unknown) read as searching for devices.
TrayIconLook TrayIconLookFor(std::uint32_t state);

}  // namespace Quillbay::UI
