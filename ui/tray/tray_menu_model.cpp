#include "ui/tray/tray_menu_model.h"

#include <algorithm>

namespace Quillbay::UI {
namespace {

TrayMenuEntry Info(std::wstring text) { return {false, 0, std::move(text), true, false}; }
TrayMenuEntry Separator() { return {true, 0, {}, false, false}; }

// Win32 error codes are DWORDs, but the program shows and logs them as signed numbers.
std::string SignedDecimal(std::uint32_t error) {
  return std::to_string(static_cast<std::int32_t>(error));
}

}  // namespace

std::vector<TrayMenuEntry> BuildTrayMenu(const TrayMenuInput& input) {
  const auto connectedCount = static_cast<std::size_t>(std::count_if(
      input.devices.begin(), input.devices.end(), [](const MenuDevice& d) { return d.connected; }));

  std::vector<TrayMenuEntry> entries;
  entries.push_back(Info(L"Connected: " + std::to_wstring(connectedCount) + L" / " +
                         std::to_wstring(kMaxConnectedPeers)));
  if (input.devices.empty()) entries.push_back(Info(L"No devices found"));

  const std::size_t listed = std::min(input.devices.size(), kMaxMenuDevices);
  for (std::size_t i = 0; i < listed; ++i) {
    const MenuDevice& device = input.devices[i];
    const std::wstring name = device.displayName.empty() ? L"Unnamed device" : device.displayName;
    TrayMenuEntry entry;
    entry.commandId = kCommandFirstDevice + static_cast<std::uint32_t>(i);
    entry.text = (device.connected ? L"Disconnect from " : L"Connect to ") + name;
    // A connected device stays enabled so it can always be disconnected.
    entry.grayed = !device.connected && (connectedCount >= kMaxConnectedPeers || !device.available);
    entries.push_back(std::move(entry));
  }

  entries.push_back(Separator());
  entries.push_back({false, kCommandStartAtLogin, L"Start at Login",
                     !input.startAtLogin.has_value(), input.startAtLogin.value_or(false)});
  entries.push_back({false, kCommandNotifications, L"Show Clipboard Notifications", false,
                     input.showNotifications});
  entries.push_back(Separator());
  entries.push_back({false, kCommandAbout, L"About", false, false});
  entries.push_back({false, kCommandQuit, L"Quit", false, false});
  return entries;
}

TrayCommand DecodeTrayCommand(std::uint32_t commandId, const std::vector<MenuDevice>& snapshot) {
  switch (commandId) {
    case kCommandAbout:
      return {TrayCommandKind::kAbout, 0};
    case kCommandQuit:
      return {TrayCommandKind::kQuit, 0};
    case kCommandStartAtLogin:
      return {TrayCommandKind::kStartAtLogin, 0};
    case kCommandNotifications:
      return {TrayCommandKind::kNotifications, 0};
    default:
      break;
  }
  if (commandId >= kCommandFirstDevice && commandId - kCommandFirstDevice < snapshot.size()) {
    const std::size_t index = commandId - kCommandFirstDevice;
    return {snapshot[index].connected ? TrayCommandKind::kDisconnect : TrayCommandKind::kConnect,
            index};
  }
  return {};
}

std::string StartAtLoginChangeLogLine(std::uint32_t error, bool wasEnabled) {
  return "Start at Login change result=" + SignedDecimal(error) +
         " requested=" + (wasEnabled ? "off" : "on");
}

std::wstring StartAtLoginErrorText(std::uint32_t error) {
  const std::string number = SignedDecimal(error);
  return L"Could not change Start at Login. Windows error: " +
         std::wstring(number.begin(), number.end());
}

}  // namespace Quillbay::UI
