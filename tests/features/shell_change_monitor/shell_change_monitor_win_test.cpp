// The Shell change monitor of the windows build, as far as Wine serves it: Wine registers the
// window but delivers only the notifications that this process gives the Shell itself
// (SHChangeNotify), so those stand in here for Explorer's.
#include <windows.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "features/shell_change_monitor/shell_change_monitor.h"
#include "tests/network/support/captured_log.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ShellChangeMonitorWinTest : public testing::Test {
 protected:
  void SetUp() override {
    // The manager's event thread is a single-threaded apartment.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override { CoUninitialize(); }

  ShellChangeMonitor::Callback Recorder() {
    return
        [this](const fs::path& path, bool dirUpdated) { reports.emplace_back(path, dirUpdated); };
  }

  // Pumps as the manager does until `count` reports arrived (a hang guard of 10 s aside).
  bool PumpUntil(ShellChangeMonitor& monitor, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      monitor.Pump();
      if (reports.size() >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  Testing::TempFolder scratch;
  std::vector<std::pair<fs::path, bool>> reports;
};

TEST_F(ShellChangeMonitorWinTest, RegistersAMessageOnlyWindowOfItsClassAndStopsOnce) {
  Network::Testing::CapturedLog log;
  ShellChangeMonitor monitor;
  ASSERT_TRUE(monitor.Start(Recorder()));
  // The Desktop and at least the drive that holds the temporary folder.
  const std::size_t registered = monitor.Registrations();
  EXPECT_GE(registered, 2u);
  const HWND window = static_cast<HWND>(monitor.Window());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"QuillbayFileShell", nullptr), window);
  wchar_t title[8] = L"x";
  EXPECT_EQ(GetWindowTextW(window, title, 8), 0);

  monitor.Stop();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(monitor.Window(), nullptr);
  monitor.Stop();

  const std::string text = log.Text();
  EXPECT_NE(text.find("[FileTransfer][INFO] Shell notification monitor started registrations=" +
                      std::to_string(registered) + "\r\n"),
            std::string::npos);
  const std::string stopped = "Shell notification monitor stopped";
  ASSERT_NE(text.find(stopped), std::string::npos);
  EXPECT_EQ(text.find(stopped, text.find(stopped) + 1), std::string::npos);
}

TEST_F(ShellChangeMonitorWinTest, ReportsCreatedRenamedAndUpdatedItems) {
  const fs::path created = scratch / "QuillbayClipboard.transfer";
  const fs::path renamed = scratch / "renamed.transfer";
  CloseHandle(CreateFileW(created.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ShellChangeMonitor monitor;
  ASSERT_TRUE(monitor.Start(Recorder()));

  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW | SHCNF_FLUSH, created.c_str(), nullptr);
  ASSERT_TRUE(PumpUntil(monitor, 1));
  for (const auto& [path, dirUpdated] : reports) {
    EXPECT_EQ(path, created);
    EXPECT_FALSE(dirUpdated);
  }

  reports.clear();
  ASSERT_TRUE(MoveFileW(created.c_str(), renamed.c_str()));
  SHChangeNotify(SHCNE_RENAMEITEM, SHCNF_PATHW | SHCNF_FLUSH, created.c_str(), renamed.c_str());
  ASSERT_TRUE(PumpUntil(monitor, 2));
  ASSERT_EQ(reports.size() % 2, 0u);  // Old and new, once for each registration that matched.
  for (std::size_t i = 0; i < reports.size(); i += 2) {
    EXPECT_EQ(reports[i].first, created);
    EXPECT_EQ(reports[i + 1].first, renamed);
  }

  reports.clear();
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSH, scratch.Path().c_str(), nullptr);
  ASSERT_TRUE(PumpUntil(monitor, 1));
  for (const auto& [path, dirUpdated] : reports) {
    EXPECT_EQ(path, scratch.Path());
    EXPECT_TRUE(dirUpdated);
  }

  monitor.Stop();
  reports.clear();
  SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW | SHCNF_FLUSH, renamed.c_str(), nullptr);
  monitor.Pump();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace Quillbay::Components::Files
