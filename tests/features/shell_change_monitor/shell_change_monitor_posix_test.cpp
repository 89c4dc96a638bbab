// The host build's Shell change monitor over inotify: what another process does in the watched
// folders, and what this process notifies, reach the callback as the Shell's notifications
// reach it on Windows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "features/shell_change_monitor/shell_change_monitor.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/features/support/explorer_copy.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/child_process_posix.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Report {
  fs::path path;
  bool dirUpdated;
  std::chrono::system_clock::time_point at;
};

class ShellChangeMonitorTest : public testing::Test {
 protected:
  ShellChangeMonitor::Callback Recorder() {
    return [this](const fs::path& path, bool dirUpdated) {
      reports.push_back({path, dirUpdated, std::chrono::system_clock::now()});
    };
  }

  // Pumps the monitor as the file-transfer manager's loop does, at least every 50 ms, until a
  // report names `path` (a hang guard of 10 s aside); that report, or none.
  std::optional<Report> PumpUntilReported(ShellChangeMonitor& monitor, const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      monitor.Pump();
      for (const Report& report : reports) {
        if (report.path == path) return report;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
  }

  static void Run(const std::vector<std::string>& command) {
    ASSERT_EQ(Network::Testing::RunToEnd(command, 30s), 0) << command[0];
  }

  Testing::TempFolder scratch;
  std::vector<Report> reports;
};

std::chrono::system_clock::time_point BirthTime(const fs::path& path) {
  struct statx facts {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &facts) != 0) {
    ADD_FAILURE() << "statx " << path;
  }
  // Where the file system keeps no birth time, the change time is the closest.
  const statx_timestamp& time =
      (facts.stx_mask & STATX_BTIME) != 0 ? facts.stx_btime : facts.stx_ctime;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

TEST_F(ShellChangeMonitorTest, AFileCopiedByAnotherProcessIsReportedWithin200Milliseconds) {
  const fs::path deep = scratch / "watched" / "sub" / "deeper";
  fs::create_directories(deep);
  WriteTestFile(scratch / "source", "Quillbay Clipboard paste marker\n");
  ShellChangeMonitor monitor({scratch / "watched"});
  ASSERT_TRUE(monitor.Start(Recorder()));

  const fs::path target = deep / "QuillbayClipboard.transfer";
  Network::Testing::ChildProcess copy({"cp", (scratch / "source").string(), target.string()});
  ASSERT_TRUE(copy.Started());
  const std::optional<Report> report = PumpUntilReported(monitor, target);
  ASSERT_TRUE(report) << "no report for " << target;
  EXPECT_FALSE(report->dirUpdated);
  EXPECT_EQ(copy.Wait(30s), 0);
  const auto latency =
      std::chrono::duration_cast<std::chrono::milliseconds>(report->at - BirthTime(target));
  RecordProperty("latencyMs", std::to_string(latency.count()));
  EXPECT_LE(latency, 200ms) << "reported " << latency.count() << " ms after the file appeared";
}

TEST_F(ShellChangeMonitorTest, FoldersThatAppearAreWatchedAndRenamesIntoAFolderAreReported) {
  const fs::path watched = scratch / "watched";
  fs::create_directories(watched);
  ShellChangeMonitor monitor({watched});
  ASSERT_TRUE(monitor.Start(Recorder()));

  Run({"mkdir", "-p", (watched / "new" / "inner").string()});
  const std::optional<Report> folder = PumpUntilReported(monitor, watched / "new");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->dirUpdated);

  WriteTestFile(scratch / "x.tmp", "x");
  Run({"mv", (scratch / "x.tmp").string(), (watched / "new" / "inner" / "moved in").string()});
  const std::optional<Report> moved =
      PumpUntilReported(monitor, watched / "new" / "inner" / "moved in");
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->dirUpdated);

  // A folder moved in brings its content; the folder is reported and then watched.
  fs::create_directories(scratch / "outside" / "kept");
  Run({"mv", (scratch / "outside").string(), (watched / "arrived").string()});
  ASSERT_TRUE(PumpUntilReported(monitor, watched / "arrived"));
  Run({"touch", (watched / "arrived" / "kept" / "later").string()});
  EXPECT_TRUE(PumpUntilReported(monitor, watched / "arrived" / "kept" / "later"));

  // A folder moved out of the tree is no longer reported under its old name.
  Run({"mv", (watched / "arrived").string(), (scratch / "gone").string()});
  Run({"touch", (scratch / "gone" / "kept" / "after").string()});
  Run({"touch", (watched / "marker").string()});
  ASSERT_TRUE(PumpUntilReported(monitor, watched / "marker"));
  for (const Report& report : reports) EXPECT_NE(report.path.filename(), "after");
}

TEST_F(ShellChangeMonitorTest, ACopyIsReportedAgainWhenItsAttributesAreCopied) {
  // Explorer's copy is created first and given its times and hidden attribute afterwards: the
  // copy must be reported once it is whole, or it would be looked at too early only.
  const fs::path watched = scratch / "watched";
  fs::create_directories(watched);
  ShellChangeMonitor monitor({watched});
  ASSERT_TRUE(monitor.Start(Recorder()));
  const fs::path copy = watched / "QuillbayClipboard.transfer";
  Run({"touch", copy.string()});
  ASSERT_TRUE(PumpUntilReported(monitor, copy));
  reports.clear();
  Testing::SetHiddenForTesting(copy, true);
  const std::optional<Report> updated = PumpUntilReported(monitor, copy);
  ASSERT_TRUE(updated) << "the attribute change is reported";
  EXPECT_FALSE(updated->dirUpdated);
}

TEST_F(ShellChangeMonitorTest, WhatTheProcessNotifiesReachesEveryStartedMonitor) {
  std::vector<Report> otherReports;
  ShellChangeMonitor first;
  ShellChangeMonitor second;
  ShellChangeMonitor stopped;
  ASSERT_TRUE(first.Start(Recorder()));
  EXPECT_EQ(first.Registrations(), 1u) << "the process's notifications, with no folder watched";
  ASSERT_TRUE(second.Start([&](const fs::path& path, bool dirUpdated) {
    otherReports.push_back({path, dirUpdated, {}});
  }));
  ASSERT_TRUE(stopped.Start([&](const fs::path&, bool) { ADD_FAILURE() << "stopped"; }));
  stopped.Stop();

  // From another thread, as a console's command thread pastes.
  std::thread([&] {
    NotifyShellChange(scratch / "pasted" / "QuillbayClipboard.transfer", false);
    NotifyShellChange(scratch / "pasted", true);
  }).join();
  EXPECT_TRUE(reports.empty()) << "delivered only when pumped";
  first.Pump();
  second.Pump();
  stopped.Pump();
  for (const std::vector<Report>* got : {&reports, &otherReports}) {
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].path, scratch / "pasted" / "QuillbayClipboard.transfer");
    EXPECT_FALSE((*got)[0].dirUpdated);
    EXPECT_EQ((*got)[1].path, scratch / "pasted");
    EXPECT_TRUE((*got)[1].dirUpdated);
  }
  first.Pump();
  EXPECT_EQ(reports.size(), 2u) << "each report is delivered once";
}

TEST_F(ShellChangeMonitorTest, StopEndsTheReportsAndAMissingFolderIsNotWatched) {
  fs::create_directories(scratch / "one");
  fs::create_directories(scratch / "two");
  Network::Testing::CapturedLog log;
  {
    ShellChangeMonitor monitor({scratch / "one", scratch / "two", scratch / "missing"});
    ASSERT_TRUE(monitor.Start(Recorder()));
    EXPECT_EQ(monitor.Registrations(), 3u) << "two folders and the process's notifications";
    EXPECT_NE(monitor.Window(), nullptr);
    monitor.Stop();
    EXPECT_EQ(monitor.Window(), nullptr);
    Run({"touch", (scratch / "one" / "after stop").string()});
    NotifyShellChange(scratch / "one" / "after stop", false);
    monitor.Pump();
    monitor.Stop();
  }
  EXPECT_TRUE(reports.empty());

  ShellChangeMonitor nothing({scratch / "missing"});
  EXPECT_TRUE(nothing.Start(Recorder()));
  EXPECT_EQ(nothing.Registrations(), 1u) << "only the process's notifications";
  nothing.Stop();

  const std::string text = log.Text();
  EXPECT_NE(text.find("[FileTransfer][INFO] Shell notification monitor started registrations=3"),
            std::string::npos);
  EXPECT_NE(text.find("Shell notification monitor started registrations=1"), std::string::npos);
  const std::string stopped = "[FileTransfer][INFO] Shell notification monitor stopped";
  const std::size_t first = text.find(stopped);
  ASSERT_NE(first, std::string::npos);
  // Stopping again, and the destructor's stop, log nothing more for the first monitor; the
  // second stops its own instance once.
  EXPECT_EQ(text.find(stopped, text.find(stopped, first + 1) + 1), std::string::npos);
}

}  // namespace
}  // namespace Quillbay::Components::Files
