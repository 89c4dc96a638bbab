#pragma once
// The tray icon's popup menu as data: built afresh from the device list each time the menu
// opens, and the meaning of the command id the user picked from it. The window code turns
// the entries into a Win32 menu; nothing here knows about windows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quillbay::UI {

// One known peer as the menu lists it (the fields of the session layer's device list that
// the menu reads, plus the id).
struct MenuDevice {
  std::wstring id;
  std::wstring displayName;
  bool available = false;
  bool connected = false;
  std::uint64_t sessionId = 0;  // 0 when there is no session.
};

inline constexpr std::uint32_t kCommandQuit = 2000;
inline constexpr std::uint32_t kCommandNotifications = 2002;
inline constexpr std::uint32_t kCommandStartAtLogin = 2003;
inline constexpr std::uint32_t kCommandAbout = 2006;
inline constexpr std::uint32_t kCommandFirstDevice = 1000;
// Device entries use ids 1000 to 1899, below the fixed commands.
inline constexpr std::size_t kMaxMenuDevices = 900;
// The session layer's fixed limit of connected peers.
inline constexpr std::size_t kMaxConnectedPeers = 4;

struct TrayMenuEntry {
  bool separator = false;
  std::uint32_t commandId = 0;  // 0 for the informational entries.
  std::wstring text;
  bool grayed = false;
  bool checked = false;
};

struct TrayMenuInput {
  std::vector<MenuDevice> devices;
  // Start at Login as read from the Run key; none when it could not be read.
  std::optional<bool> startAtLogin;
  bool showNotifications = false;
};

// The entries top to bottom: the connected count, "No devices found" for an empty list, one
// entry per device (the first 900), Start at Login, notifications, About and Quit.
std::vector<TrayMenuEntry> BuildTrayMenu(const TrayMenuInput& input);

enum class TrayCommandKind {
  kNone,
  kAbout,
  kQuit,
  kStartAtLogin,
  kNotifications,
  kConnect,
  kDisconnect
};

struct TrayCommand {
  TrayCommandKind kind = TrayCommandKind::kNone;
  std::size_t deviceIndex = 0;  // Into the snapshot, for kConnect and kDisconnect.
};

// The command of `commandId` against the device snapshot taken when the menu was built: a
// device entry disconnects a device listed as connected and connects any other; an id beyond
// the snapshot does nothing.
TrayCommand DecodeTrayCommand(std::uint32_t commandId, const std::vector<MenuDevice>& snapshot);

// The log line and error box text of the Start at Login command. `wasEnabled` is what was read
// before the change (false when the read failed).
std::string StartAtLoginChangeLogLine(std::uint32_t error, bool wasEnabled);
std::wstring StartAtLoginErrorText(std::uint32_t error);

}  // namespace Quillbay::UI
