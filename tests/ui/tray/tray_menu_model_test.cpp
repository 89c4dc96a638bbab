#include "ui/tray/tray_menu_model.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

MenuDevice Device(std::wstring name, bool available, bool connected, std::uint64_t session = 0) {
  return {L"quillbay-clipboard-" + name, std::move(name), available, connected, session};
}

// Fixed entries after the device list: separator, Start at Login, notifications, separator,
// About, Quit.
constexpr std::size_t kTailEntries = 6;

std::vector<TrayMenuEntry> DeviceEntries(const std::vector<TrayMenuEntry>& menu) {
  std::vector<TrayMenuEntry> devices;
  for (const TrayMenuEntry& entry : menu) {
    if (entry.commandId >= kCommandFirstDevice && entry.commandId < kCommandQuit) {
      devices.push_back(entry);
    }
  }
  return devices;
}

TEST(TrayMenuModelTest, EmptyListShowsTheCountAndNoDevicesFound) {
  const auto menu = BuildTrayMenu({{}, false, true});
  ASSERT_EQ(menu.size(), 2 + kTailEntries);
  EXPECT_EQ(menu[0].text, L"Connected: 0 / 4");
  EXPECT_TRUE(menu[0].grayed);
  EXPECT_EQ(menu[0].commandId, 0u);
  EXPECT_EQ(menu[1].text, L"No devices found");
  EXPECT_TRUE(menu[1].grayed);
  EXPECT_TRUE(menu[2].separator);
}

TEST(TrayMenuModelTest, DeviceEntriesConnectOrDisconnectAndGrayWhatCannotBeDone) {
  struct Case {
    std::vector<MenuDevice> devices;
    std::vector<std::pair<std::wstring, bool>> expected;  // text, grayed
    const char* why;
  };
  const Case cases[] = {
      {{Device(L"Laptop", true, true, 7), Device(L"Desk", true, false)},
       {{L"Disconnect from Laptop", false}, {L"Connect to Desk", false}},
       "one connected, one available"},
      {{Device(L"Gone", false, false)},
       {{L"Connect to Gone", true}},
       "known but not available: grayed with room to spare"},
      {{Device(L"", true, false)}, {{L"Connect to Unnamed device", false}}, "no display name"},
      {{Device(L"A", true, true, 1), Device(L"B", true, true, 2), Device(L"C", true, true, 3),
        Device(L"D", true, true, 4), Device(L"E", true, false)},
       {{L"Disconnect from A", false},
        {L"Disconnect from B", false},
        {L"Disconnect from C", false},
        {L"Disconnect from D", false},
        {L"Connect to E", true}},
       "four connected: the others are grayed, the connected stay enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto menu = BuildTrayMenu({c.devices, false, false});
    const auto devices = DeviceEntries(menu);
    ASSERT_EQ(devices.size(), c.expected.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
      EXPECT_EQ(devices[i].commandId, kCommandFirstDevice + i);
      EXPECT_EQ(devices[i].text, c.expected[i].first);
      EXPECT_EQ(devices[i].grayed, c.expected[i].second);
    }
    EXPECT_NE(menu[1].text, L"No devices found");
  }
  EXPECT_EQ(BuildTrayMenu({cases[3].devices, false, false})[0].text, L"Connected: 4 / 4");
}

TEST(TrayMenuModelTest, SettingsEntriesFollowTheirState) {
  struct Case {
    std::optional<bool> startAtLogin;
    bool notifications;
    bool startChecked, startGrayed;
    const char* why;
  };
  const Case cases[] = {
      {true, true, true, false, "on"},
      {false, false, false, false, "off"},
      {std::nullopt, true, false, true, "Run value unreadable: grayed and unchecked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto menu = BuildTrayMenu({{}, c.startAtLogin, c.notifications});
    const std::size_t tail = menu.size() - kTailEntries;
    EXPECT_TRUE(menu[tail].separator);
    EXPECT_EQ(menu[tail + 1].commandId, kCommandStartAtLogin);
    EXPECT_EQ(menu[tail + 1].text, L"Start at Login");
    EXPECT_EQ(menu[tail + 1].checked, c.startChecked);
    EXPECT_EQ(menu[tail + 1].grayed, c.startGrayed);
    EXPECT_EQ(menu[tail + 2].commandId, kCommandNotifications);
    EXPECT_EQ(menu[tail + 2].text, L"Show Clipboard Notifications");
    EXPECT_EQ(menu[tail + 2].checked, c.notifications);
    EXPECT_TRUE(menu[tail + 3].separator);
    EXPECT_EQ(menu[tail + 4].commandId, kCommandAbout);
    EXPECT_EQ(menu[tail + 4].text, L"About");
    EXPECT_FALSE(menu[tail + 4].grayed);
    EXPECT_EQ(menu[tail + 5].commandId, kCommandQuit);
    EXPECT_EQ(menu[tail + 5].text, L"Quit");
    EXPECT_FALSE(menu[tail + 5].grayed);
  }
}

TEST(TrayMenuModelTest, ListsAtMostNineHundredDevices) {
  std::vector<MenuDevice> many(905, Device(L"X", true, false));
  const auto devices = DeviceEntries(BuildTrayMenu({many, false, false}));
  ASSERT_EQ(devices.size(), 900u);
  EXPECT_EQ(devices.back().commandId, 1899u);
}

TEST(TrayMenuModelTest, CommandsAddressTheSnapshot) {
  const std::vector<MenuDevice> snapshot = {Device(L"Laptop", true, true, 7),
                                            Device(L"Desk", false, false)};
  struct Case {
    std::uint32_t id;
    TrayCommandKind kind;
    std::size_t index;
    const char* why;
  };
  const Case cases[] = {
      {1000, TrayCommandKind::kDisconnect, 0, "listed as connected"},
      {1001, TrayCommandKind::kConnect, 1, "listed as not connected"},
      {1002, TrayCommandKind::kNone, 0, "stale id beyond the snapshot"},
      {999, TrayCommandKind::kNone, 0, "below the device ids"},
      {0, TrayCommandKind::kNone, 0, "informational entry"},
      {2000, TrayCommandKind::kQuit, 0, "Quit"},
      {2002, TrayCommandKind::kNotifications, 0, "notifications"},
      {2003, TrayCommandKind::kStartAtLogin, 0, "Start at Login"},
      {2006, TrayCommandKind::kAbout, 0, "About"},
      {2001, TrayCommandKind::kNone, 0, "unused id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TrayCommand command = DecodeTrayCommand(c.id, snapshot);
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.deviceIndex, c.index);
  }
}

TEST(TrayMenuModelTest, StartAtLoginTexts) {
  EXPECT_EQ(StartAtLoginChangeLogLine(0, true), "Start at Login change result=0 requested=off");
  EXPECT_EQ(StartAtLoginChangeLogLine(5, false), "Start at Login change result=5 requested=on");
  EXPECT_EQ(StartAtLoginChangeLogLine(0x80070005u, false),
            "Start at Login change result=-2147024891 requested=on")
      << "signed decimal";
  EXPECT_EQ(StartAtLoginErrorText(87), L"Could not change Start at Login. Windows error: 87");
}

}  // namespace
}  // namespace Quillbay::UI
