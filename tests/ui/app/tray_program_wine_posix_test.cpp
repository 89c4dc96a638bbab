// The windows build's tray program under Wine, on a virtual X display of its own, in a network
// namespace: the first start writes the Start at Login value and the start-up line, a second
// launch only logs that it is a duplicate, the icon comes back when the Shell makes its taskbar
// afresh, Quit from the menu stops everything in order, and so does the end of the session
// while a receive is under way; Check Update in the About window reaches the update framework's
// stand-in, whose quit request ends the program in the same order; and,
// end to end against this build's peer console, the menu connects the device, the pairing window
// asks with the code the console printed, Allow pairs them, and texts copied on either side
// arrive on the other, with a balloon on the tray; a pairing window closes by itself when the
// peer that asked quits, and one left open does not hold up Quit. Wine opens the connection (it
// has no TLS server role) and is told its peer (it refuses the interface scoping of discovered
// addresses): the end-to-end run uses the tray's test build, which differs from the program only
// in those two seams. Screenshots go to the windows build's screenshots/. Needs root, Wine, Xvfb
// and the windows build; skips otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <utility>

#include "tests/support/read_file.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/console_files.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {
namespace {

using Console = ConsoleProcess;
using std::chrono::seconds;

constexpr auto kWineLimit = seconds(120);  // A cold Wine start takes seconds; a hang guard.

// Runs `command` through the shell and returns its standard output; `status` is its exit code.
std::string Capture(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  const int result = pclose(pipe);
  status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// A Windows path under Wine's Z: drive, as the program sees its own path.
std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string Digits(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

class TrayProgramWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
    for (const std::filesystem::path& program : {tray, trayUnderTest, driver, clipboardProgram}) {
      if (!std::filesystem::exists(program)) GTEST_SKIP() << "the windows build has no " << program;
    }
    if (!RunCommand("command -v wine >/dev/null && command -v Xvfb >/dev/null")) {
      GTEST_SKIP() << "wine or Xvfb is not installed";
    }
    // Xvfb tries display numbers in turn and complains of each one taken.
    xvfb = std::make_unique<ChildProcess>(std::vector<std::string>{
        "sh", "-c", "exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null"});
    display = xvfb->WaitForLine([](const std::string& line) { return !line.empty(); }, seconds(30));
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // Wine makes sockets in its wineserver, so the server runs inside the namespace, in a prefix
    // of its own; the windows tests' prefix is copied when there is one.
    ASSERT_TRUE(MakeWinePrefix(Prefix(), InNamespace()));
    // A first start: nothing of an earlier run of the program in the copied prefix.
    RunCommand(InNamespace() + "wine reg delete 'HKCU\\Software\\Quillbay' /f >/dev/null 2>&1");
    RunCommand(InNamespace() +
               "wine reg delete 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run' /v "
               "QuillbayClipboard /f >/dev/null 2>&1");
    std::filesystem::create_directories(screenshots);
  }
  void TearDown() override {
    if (link.Ready() && xvfb) RunCommand(InNamespace() + "wineserver -k");
    if (xvfb) xvfb->Kill();
  }

  std::string Prefix() const { return (folder / "prefix").string(); }
  std::string Environment(const std::string& debug = "-all") const {
    return "env WINEPREFIX=" + Prefix() + " DISPLAY=:" + display + " WINEDEBUG=" + debug +
           " LC_ALL=C.UTF-8 ";
  }
  std::string InNamespace() const {
    return "ip netns exec " + link.Namespace(0) + " " + Environment();
  }
  std::vector<std::string> UnderWine(const std::vector<std::string>& program) const {
    return UnderWineInNamespace(link, 0, Prefix(), {"DISPLAY=:" + display}, program);
  }
  // Runs the driver with `arguments` (a screenshot's name becomes its path in screenshots/).
  bool Drive(const std::string& arguments) const {
    return RunCommand(InNamespace() + "wine " + driver.string() + " " + arguments +
                      " </dev/null >/dev/null 2>&1");
  }
  // Runs the driver with `arguments` for a command that prints a text it waited for (a
  // tooltip's, a balloon's, a window title): the text it saw last (empty when none showed),
  // and whether it was done.
  std::string DriveForText(const std::string& arguments, bool& done) const {
    int status = -1;
    std::string seen = Capture(
        InNamespace() + "wine " + driver.string() + " " + arguments + " </dev/null 2>/dev/null",
        status);
    done = status == 0;
    // The Windows C library's text mode ends the line with "\r\n".
    while (!seen.empty() && (seen.back() == '\n' || seen.back() == '\r')) seen.pop_back();
    return seen;
  }
  std::string Shot(const std::string& name) const {
    return "'" + WindowsPath(screenshots / name) + "'";
  }
  std::string RegistryValue(const std::string& key, const std::string& name) const {
    int status = 0;
    return Capture(InNamespace() + "wine reg query '" + key + "' /v " + name + " 2>/dev/null",
                   status);
  }
  // The program's log files in the prefix, one after another.
  std::string ProgramLog() const {
    std::string text;
    std::error_code ignored;
    for (const auto& user :
         std::filesystem::directory_iterator(folder / "prefix" / "drive_c" / "users", ignored)) {
      const std::filesystem::path logs = user.path() / "AppData/Local/QuillbayClipboard/Logs";
      for (const auto& file : std::filesystem::directory_iterator(logs, ignored)) {
        text += ReadWholeFile(file.path());
      }
    }
    return text;
  }

  const std::filesystem::path windowsBuild = QUILLBAY_WINDOWS_BUILD;
  const std::filesystem::path tray = windowsBuild / "QuillbayClipboard.exe";
  const std::filesystem::path trayUnderTest = windowsBuild / "tray_under_test.exe";
  const std::filesystem::path driver = windowsBuild / "tray_driver.exe";
  const std::filesystem::path clipboardProgram = windowsBuild / "clipboard_program.exe";
  const std::filesystem::path screenshots = windowsBuild / "screenshots";
  NetnsLink link;
  TempFolder folder, hostData;
  std::unique_ptr<ChildProcess> xvfb;
  std::string display;
};

TEST_F(TrayProgramWineTest, FirstStartSecondLaunchAndQuitFromTheMenu) {
  ChildProcess program(UnderWine({tray.string()}));
  ASSERT_TRUE(Drive("wait-tray")) << "the tray icon shows";
  EXPECT_TRUE(Drive("shot-tray " + Shot("program-tray-idle.png") + " idle"));

  // As when Explorer restarts: the Shell forgets the icon and broadcasts "TaskbarCreated".
  EXPECT_TRUE(Drive("restart-taskbar")) << "the icon came back within a second";
  EXPECT_TRUE(Drive("shot-tray " + Shot("program-tray-again.png") + " idle"));

  // The duplicate's only output is the debugger's, which Wine shows on standard error.
  int status = -1;
  const std::string duplicate =
      Capture("ip netns exec " + link.Namespace(0) + " " + Environment("warn+seh") + "wine " +
                  tray.string() + " </dev/null 2>&1",
              status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> debugLines = LinesWith(duplicate, ":OutputDebugString");
  ASSERT_EQ(debugLines.size(), 1u) << duplicate;
  EXPECT_NE(
      debugLines[0].find("[App][INFO] duplicate launch ignored; existing instance remains running"),
      std::string::npos)
      << debugLines[0];

  const std::string quotedPath = "\"" + WindowsPath(tray) + "\"";
  const std::string run =
      RegistryValue("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "QuillbayClipboard");
  EXPECT_NE(run.find("REG_SZ    " + quotedPath), std::string::npos) << run;
  const std::string configured =
      RegistryValue("HKCU\\Software\\Quillbay\\Quillbay Clipboard", "StartupConfigured");
  EXPECT_NE(configured.find("REG_DWORD    0x1"), std::string::npos) << configured;

  // About opens; without an update host the update manager refused to start, so Check Update
  // only logs why.
  ASSERT_TRUE(Drive("command 2006")) << "About";
  ASSERT_TRUE(Drive("about " + Shot("program-about-unconfigured.png") + " 3006")) << "Check Update";

  ASSERT_TRUE(Drive("command 2000")) << "Quit";
  EXPECT_EQ(program.Finish(kWineLimit), 0);

  const std::string log = ProgramLog();
  EXPECT_EQ(LinesWith(log,
                      "[App][INFO] update check unavailable: A valid HTTPS update URL has "
                      "not been configured.")
                .size(),
            1u)
      << log;
  const std::vector<std::string> started = LinesWith(log, "[App][INFO] application started ");
  ASSERT_EQ(started.size(), 1u) << log;
  EXPECT_NE(started[0].find("application started version=2.6 build=Release compiled=\""),
            std::string::npos);
  EXPECT_NE(started[0].find("\" architecture=x64 executable=\"" + WindowsPath(tray) + "\""),
            std::string::npos)
      << started[0];
  EXPECT_TRUE(LinesWith(log, "duplicate launch").empty()) << "the duplicate wrote no log file";
  // In order: start-up, Start at Login, then at Quit the services (discovery before the
  // network), and "application stopped" last.
  const std::size_t startup = log.find("application started");
  const std::size_t login = log.find("[App][INFO] Start at Login initialization result=0");
  const std::size_t discovery = log.rfind("[Session][INFO] Discovery stopped");
  const std::size_t network = log.rfind("[Network][INFO] network stopped");
  const std::size_t stopped = log.find("[App][INFO] application stopped");
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(startup, login);
  EXPECT_LT(login, discovery);
  EXPECT_LT(discovery, network);
  EXPECT_LT(network, stopped);
  EXPECT_EQ(log.find('\n', stopped), log.size() - 1) << "the last line:\n" << log;
  // This build has no web service: nothing is posted or stored for it, and the log says so once.
  EXPECT_EQ(
      LinesWith(log, "[HTTPS][INFO] web services are not configured; nothing is posted").size(), 1u)
      << log;
  EXPECT_TRUE(LinesWith(log, "first-launch").empty()) << log;
  EXPECT_TRUE(LinesWith(log, "POST failed").empty()) << log;
  EXPECT_EQ(RegistryValue("HKCU\\Software\\Quillbay\\Quillbay Clipboard", "FirstLaunchStateV1")
                .find("REG_SZ"),
            std::string::npos);
}

// The update framework here is the build's stand-in DLL, which records its calls and, asked to
// check, finds an update whose installer needs the program to quit.
TEST_F(TrayProgramWineTest, CheckUpdateFromAboutEndsInTheFrameworksQuitRequest) {
  const std::filesystem::path calls = folder / "update-framework-calls.txt";
  ChildProcess program(UnderWineInNamespace(
      link, 0, Prefix(),
      {"DISPLAY=:" + display, "QUILLBAY_UPDATE_STAND_IN_LOG=" + WindowsPath(calls),
       "QUILLBAY_UPDATE_STAND_IN_OFFER=1"},
      {trayUnderTest.string(), "--service-host", "updates.quillbay.test"}));
  // ShellExecuteW (the website) and the framework's window need a COM apartment on this thread.
  EXPECT_EQ(program.WaitForLine(
                [](const std::string& l) { return l.rfind("ui apartment=", 0) == 0; }, kWineLimit),
            "ui apartment=sta");
  ASSERT_TRUE(Drive("wait-tray"));
  ASSERT_TRUE(Drive("command 2006")) << "About";
  ASSERT_TRUE(Drive("about " + Shot("program-about.png") + " 3006")) << "Check Update";
  EXPECT_EQ(program.Finish(kWineLimit), 0) << "the quit request (WM_APP+4) ends the program";

  EXPECT_EQ(ReadWholeFile(calls),
            "set_eddsa_public_key Zq7mW2pLx9Rt4VbN8cKd3HsYf6Ej1GuA5oTn0PiXw2M= -> 1\n"
            "set_app_details Quillbay|Quillbay Clipboard|2.6\n"
            "set_appcast_url https://updates.quillbay.test/clipboard/update/win/winupdate.xml\n"
            "set_can_shutdown_callback set\n"
            "set_shutdown_request_callback set\n"
            "init\n"
            "check_update_with_ui\n"
            "can_shutdown answered 1\n"
            "shutdown_request\n"
            "cleanup\n"
            "set_can_shutdown_callback none\n"
            "set_shutdown_request_callback none\n");
  // The framework was stopped first, then the services, and "application stopped" came last.
  const std::string log = ProgramLog();
  const std::size_t discovery = log.rfind("[Session][INFO] Discovery stopped");
  const std::size_t network = log.rfind("[Network][INFO] network stopped");
  const std::size_t stopped = log.find("[App][INFO] application stopped");
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(discovery, network);
  EXPECT_LT(network, stopped);
  EXPECT_EQ(log.find('\n', stopped), log.size() - 1) << "the last line:\n" << log;
  EXPECT_TRUE(LinesWith(log, "update check unavailable").empty()) << log;
}

// The program alone, without the update framework's DLL beside it, and then beside a broken one,
// in this build without a web service: it starts and works, the About window says why updates
// cannot be checked, and the Feedback window that sending is not available; the log says once
// why update checks are off. Before, the missing DLL kept the program from starting at all
// (STATUS_DLL_NOT_FOUND). Screenshots of both windows go to screenshots/.
TEST_F(TrayProgramWineTest, WithoutTheUpdateFrameworkOrAWebServiceTheTrayRunsAndSaysWhatItCannot) {
  const std::filesystem::path alone = folder / "alone";
  std::filesystem::create_directories(alone);
  const std::filesystem::path program = alone / "QuillbayClipboard.exe";
  std::filesystem::copy_file(tray, program);
  ASSERT_FALSE(std::filesystem::exists(alone / "WinSparkle.dll"));
  const std::string unavailable = "Updates are disabled: the update framework could not be loaded.";
  struct Case {
    const char* dll;  // What lies beside the program under the DLL's name; none when empty.
    const char* reason;
    const char* shot;
  };
  const Case cases[] = {
      {"", "reason=not-loaded winError=126", "missing"},
      {"MZ, but nothing a loader could map", "reason=not-loaded winError=", "broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    if (*c.dll != '\0') std::ofstream(alone / "WinSparkle.dll", std::ios::binary) << c.dll;
    ChildProcess running(UnderWine({program.string()}));
    ASSERT_TRUE(Drive("wait-tray")) << "the program runs";
    EXPECT_TRUE(Drive("shot-tray " +
                      Shot(std::string("program-no-framework-") + c.shot + "-tray.png") + " idle"));
    ASSERT_TRUE(Drive("command 2006")) << "About";
    ASSERT_TRUE(Drive("about '" + WindowsPath(folder.Path() / "about.png") + "' 3006"))
        << "Check Update";
    bool done = false;
    EXPECT_EQ(DriveForText("about-status " +
                               Shot(std::string("program-about-no-service-") + c.shot + ".png") +
                               " '" + unavailable + "'",
                           done),
              unavailable);
    EXPECT_TRUE(done);
    ASSERT_TRUE(Drive("about '" + WindowsPath(folder.Path() / "about.png") + "' 3012"))
        << "Feedback…";
    EXPECT_EQ(DriveForText(
                  "feedback " + Shot(std::string("program-feedback-no-service-") + c.shot + ".png"),
                  done),
              "Sending feedback is not available in this build.");
    EXPECT_TRUE(done);
    ASSERT_TRUE(Drive("command 2000")) << "Quit";
    EXPECT_EQ(running.Finish(kWineLimit), 0);
  }
  const std::string log = ProgramLog();
  const std::vector<std::string> off = LinesWith(
      log,
      "[App][WARN] update framework unavailable; update checks are off dll=\"WinSparkle.dll\"");
  ASSERT_EQ(off.size(), 2u) << log;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(off[i].find(cases[i].reason), std::string::npos) << off[i];
  }
  EXPECT_EQ(LinesWith(log, "[App][INFO] update check unavailable: " + unavailable).size(), 2u)
      << log;
  EXPECT_EQ(LinesWith(log, "[App][INFO] application stopped").size(), 2u) << log;
}

// Logoff, shutdown and Restart Manager come as WM_QUERYENDSESSION and WM_ENDSESSION (here from
// `wineboot --end-session`), which reach top-level windows only, and the process may be ended
// as soon as they are answered. The tray writes "application stopped" first, then runs its
// whole stop order at once: the receive it holds open is cancelled and its hidden staging
// folder goes.
TEST_F(TrayProgramWineTest, EndingTheSessionStopsAReceiveInOrder) {
  // This build's transfer driver sends from the tray's namespace; the tray connects to it.
  const std::filesystem::path source = folder / "bulk.bin";
  {
    std::ofstream out(source, std::ios::binary);
    out << std::string(8 << 20, 'q');
  }
  const std::filesystem::path into = folder / "into";
  std::filesystem::create_directories(into);
  const std::string ids =
      std::string(32, '1') + ":" + std::string(32, '2') + ":" + std::string(32, '3');
  const std::string token(64, '4');
  ChildProcess sender({"ip", "netns", "exec", link.Namespace(0), "env",
                       "XDG_DATA_HOME=" + hostData.Path().string(), QUILLBAY_TRANSFER_DRIVER,
                       "send", "--listen", "--key", std::string(64, '0'), "--ids", ids, "--token",
                       token, source.string()});
  const std::string port = sender.WaitForLine(
      [](const std::string& line) { return line.rfind("port=", 0) == 0; }, kWineLimit);
  ASSERT_FALSE(port.empty()) << sender.Transcript();

  ChildProcess program(UnderWine(
      {trayUnderTest.string(), "--receive",
       port.substr(5) + "," + ids + "," + token + "," + WindowsPath(into) + ",bulk.bin"}));
  ASSERT_EQ(program.WaitForLine([](const std::string& l) { return l == "receiving"; }, kWineLimit),
            "receiving")
      << program.Transcript();
  const auto staging = [&] {
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(into)) {
      found += entry.path().filename().string().rfind(".Quillbay-", 0) == 0 ? 1 : 0;
    }
    return found;
  };
  ASSERT_EQ(staging(), 1u) << "the receive stages into the destination";
  ASSERT_TRUE(Drive("wait-tray"));

  ASSERT_TRUE(RunCommand("timeout 120 " + InNamespace() + "wineboot --end-session"));
  EXPECT_EQ(program.Finish(kWineLimit), 0) << "the tray ended by itself:\n" << program.Transcript();
  EXPECT_NE(program.Transcript().find("receive=12 transfer cancelled"), std::string::npos)
      << program.Transcript();
  EXPECT_EQ(staging(), 0u) << "a staging folder was left in the destination";
  EXPECT_FALSE(std::filesystem::exists(into / "bulk.bin")) << "nothing half received committed";

  const std::string log = ProgramLog();
  const std::size_t stopped = log.find("[App][INFO] application stopped");
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_EQ(LinesWith(log, "[App][INFO] application stopped").size(), 1u) << log;
  const std::size_t network = log.rfind("[Network][INFO] network stopped");
  ASSERT_NE(network, std::string::npos) << log;
  EXPECT_GT(network, stopped) << "the last line went first, then the stop order";
  sender.Kill();
}

// A stop order that cannot finish (here it hangs once the services stopped) is cut short: the
// program ends itself within the time Windows gives after WM_ENDSESSION, with "application
// stopped" already on the disk. Before, it stayed until Windows killed it.
TEST_F(TrayProgramWineTest, AStopOrderThatOutlivesTheEndOfTheSessionIsCutShort) {
  ChildProcess program(UnderWine({trayUnderTest.string(), "--hang-at-stop", "yes"}));
  ASSERT_TRUE(Drive("wait-tray"));
  ASSERT_TRUE(RunCommand("timeout 120 " + InNamespace() + "wineboot --end-session"));
  ASSERT_EQ(program.WaitForLine([](const std::string& l) { return l == "stop hangs"; }, kWineLimit),
            "stop hangs")
      << program.Transcript();
  EXPECT_EQ(program.Finish(kWineLimit), 0) << "the program ended itself:\n" << program.Transcript();
  const std::string log = ProgramLog();
  EXPECT_EQ(LinesWith(log, "[App][INFO] application stopped").size(), 1u) << log;
  EXPECT_NE(log.find("[Network][INFO] network stopped"), std::string::npos)
      << "the stop order ran up to where it hung:\n"
      << log;
}

TEST_F(TrayProgramWineTest, MenuConnectsPairingWindowAllowsAndTextsGoBothWays) {
  Console host(Console::InNamespace(link, 0, hostData, "Hosty"));
  const std::string hostId = IdOf(host.Next("ready port=15040 id="));
  ASSERT_FALSE(hostId.empty()) << host.Transcript();
  // A second device nobody answers for, so that the menu lists two.
  const std::string deskId = "quillbay-clipboard-00112233445566778899aabbccddeeff";
  ChildProcess program(UnderWine({trayUnderTest.string(), "--peer", hostId + ",::1,15040,Hosty",
                                  "--peer", deskId + ",::1,15041,Desk PC"}));
  ASSERT_EQ(program.WaitForLine([](const std::string& l) { return l.rfind("devices", 0) == 0; },
                                kWineLimit),
            "devices listed");
  ASSERT_TRUE(Drive("wait-tray"));

  // The menu's ids index the list as the menu showed it: open it, then choose Hosty (the first).
  ASSERT_TRUE(Drive("open-menu '" + WindowsPath(folder.Path() / "menu.png") + "'"));
  ASSERT_TRUE(Drive("command 1000")) << "Connect to Hosty";
  const std::string hostAsked = host.Next("pairing device=");
  ASSERT_FALSE(hostAsked.empty()) << host.Transcript();
  const std::string trayAsked = program.WaitForLine(
      [](const std::string& l) { return l.rfind("pairing device=Hosty code=", 0) == 0; },
      kWineLimit);
  ASSERT_FALSE(trayAsked.empty()) << program.Transcript();
  const std::string code = Digits(trayAsked.substr(trayAsked.find(" code=")));
  EXPECT_EQ(code.size(), 6u) << trayAsked;
  const std::size_t hostCode = hostAsked.find(" code=");
  EXPECT_EQ(code, Digits(hostAsked.substr(hostCode, hostAsked.find(" identity") - hostCode)))
      << hostAsked;
  ASSERT_TRUE(Drive("pairing " + Shot("program-pairing.png") + " allow")) << "Allow";

  ASSERT_FALSE(host.Next("state 3 Connected to 1 devices").empty()) << host.Transcript();
  EXPECT_TRUE(Drive("shot-tray " + Shot("program-tray-connected.png") + " connected"));
  // The file-transfer summary replaced the state's tooltip once it changed with the session.
  bool matched = false;
  const std::string tip = DriveForText("tip-text 'Hosty: File transfer: '", matched);
  EXPECT_TRUE(matched) << tip;
  EXPECT_TRUE(Drive("open-menu " + Shot("program-menu.png")))
      << "the menu of two devices, one connected";

  // Balloons are off until the user turns them on in the menu.
  ASSERT_TRUE(Drive("command 2002")) << "Show Clipboard Notifications";
  host.Send("copy text from the host");
  EXPECT_TRUE(Drive("wait-balloon " + Shot("program-balloon.png")));
  int status = -1;
  EXPECT_EQ(
      Capture(InNamespace() + "wine " + driver.string() + " clipboard-text 2>/dev/null", status),
      "from the host\r\n");  // The Windows C library's text mode.
  const std::string notifications =
      RegistryValue("HKCU\\Software\\Quillbay\\Quillbay Clipboard", "ShowClipboardNotifications");
  EXPECT_NE(notifications.find("REG_DWORD    0x1"), std::string::npos) << notifications;
  // The text counts once for the daily usage report (not posted: no web service is configured)
  // and once towards the feedback prompt.
  // Wine's "reg query" shows no REG_QWORD data; its export does, as hex(b) bytes.
  const std::filesystem::path exported = folder.Path() / "application-key.reg";
  ASSERT_TRUE(RunCommand(InNamespace() +
                         "wine reg export 'HKCU\\Software\\Quillbay\\Quillbay Clipboard' '" +
                         WindowsPath(exported) + "' /y >/dev/null 2>&1"));
  std::string values = ReadWholeFile(exported);
  std::erase(values, '\0');  // UTF-16 of ASCII text.
  for (const char* counter : {"PendingRemoteClipboardUpdateCount", "SuccessfulReceiveCount"}) {
    EXPECT_NE(values.find("\"" + std::string(counter) + "\"=hex(b):01,00,00,00,00,00,00,00"),
              std::string::npos)
        << values;
  }

  ChildProcess copier(
      UnderWine({clipboardProgram.string(), "13", "660072006f006d002000770069006e0065000000"}));
  EXPECT_EQ(copier.Finish(kWineLimit), 0);
  ASSERT_FALSE(host.Next("notify text from=").empty()) << host.Transcript();
  const std::string clipboard = host.Ask("clipboard", "clipboard ");
  EXPECT_NE(clipboard.find(" text=from wine"), std::string::npos) << clipboard;

  ASSERT_TRUE(Drive("command 2000")) << "Quit";
  EXPECT_EQ(program.Finish(kWineLimit), 0) << program.Transcript();
  EXPECT_FALSE(host.Next("state 1 ").empty()) << "the host sees the tray go";
  host.Send("quit");
  EXPECT_EQ(host.Process().Finish(kConsoleLimit), 0) << host.Transcript();
}

// The peer that asked quits while the tray's pairing window is open: the window closes by
// itself. A second question is left open and the tray is told to quit: it closes the window and
// ends (its services wait for the pairing thread, which must not wait for them in turn).
TEST_F(TrayProgramWineTest, APairingWindowClosesWithItsSessionAndDoesNotHoldUpQuit) {
  Console::Options asking;
  asking.pairing = "ask";
  auto host = std::make_unique<Console>(Console::InNamespace(link, 0, hostData, "Hosty", asking));
  const std::string hostId = IdOf(host->Next("ready port=15040 id="));
  ASSERT_FALSE(hostId.empty()) << host->Transcript();
  ChildProcess program(UnderWine({trayUnderTest.string(), "--peer", hostId + ",::1,15040,Hosty"}));
  ASSERT_EQ(program.WaitForLine([](const std::string& l) { return l.rfind("devices", 0) == 0; },
                                kWineLimit),
            "devices listed");
  ASSERT_TRUE(Drive("wait-tray"));
  const auto connect = [&] {
    return Drive("open-menu '" + WindowsPath(folder.Path() / "menu.png") + "'") &&
           Drive("command 1000");
  };

  ASSERT_TRUE(connect()) << "Connect to Hosty";
  ASSERT_FALSE(host->Next("pairing device=").empty()) << host->Transcript();
  ASSERT_TRUE(Drive("pairing-shown " + Shot("program-pairing-asked.png")));
  host->Send("quit");
  EXPECT_EQ(host->Process().Finish(kConsoleLimit), 0) << host->Transcript();
  EXPECT_TRUE(Drive("pairing-gone " + Shot("program-pairing-withdrawn.png")))
      << "the window closed with its session";
  EXPECT_TRUE(WaitUntil([&] {
    return !LinesWith(ProgramLog(), "[Session][INFO] pairing question withdrawn device=" + hostId)
                .empty();
  })) << ProgramLog();

  host = std::make_unique<Console>(Console::InNamespace(link, 0, hostData, "Hosty", asking));
  ASSERT_FALSE(host->Next("ready port=15040 id=").empty()) << host->Transcript();
  ASSERT_TRUE(connect()) << "Connect to Hosty again";
  ASSERT_TRUE(Drive("pairing-shown " + Shot("program-pairing-asked-again.png")));
  ASSERT_TRUE(Drive("command 2000")) << "Quit with the window open";
  EXPECT_EQ(program.Finish(kWineLimit), 0) << program.Transcript();
  EXPECT_FALSE(LinesWith(ProgramLog(), "[App][INFO] application stopped").empty()) << ProgramLog();
  host->Send("quit");
  EXPECT_EQ(host->Process().Finish(kConsoleLimit), 0) << host->Transcript();
}

// End to end with this build's peer console as the source of a file: the tray says whose files
// are ready to paste; pasted into a folder of the prefix, the file arrives through the
// file-transfer window (its row, its progress, its completion, then the window hides by
// itself); pasted again into the same folder, the window's card asks, and Skip chosen there is
// what the host's source reports. The tray's process does the pasting (see tray_under_test).
TEST_F(TrayProgramWineTest, PastedFilesShowInTheTransferWindowAndItsCardAnswersTheSource) {
  const std::filesystem::path big = folder / "big.bin";
  WriteData(big, 64ull << 20, 9);
  const std::filesystem::path pasted = folder / "prefix" / "drive_c" / "Pasted";
  std::filesystem::create_directories(pasted);
  Console host(Console::InNamespace(link, 0, hostData, "Hosty"));
  const std::string hostId = IdOf(host.Next("ready port=15040 id="));
  ASSERT_FALSE(hostId.empty()) << host.Transcript();
  ChildProcess program(UnderWine({trayUnderTest.string(), "--peer", hostId + ",::1,15040,Hosty"}));
  ASSERT_EQ(program.WaitForLine([](const std::string& l) { return l.rfind("devices", 0) == 0; },
                                kWineLimit),
            "devices listed");
  ASSERT_TRUE(Drive("wait-tray"));
  ASSERT_TRUE(Drive("open-menu '" + WindowsPath(folder.Path() / "menu.png") + "'"));
  ASSERT_TRUE(Drive("command 1000")) << "Connect to Hosty";
  ASSERT_FALSE(host.Next("pairing device=").empty()) << host.Transcript();
  ASSERT_TRUE(Drive("pairing '" + WindowsPath(folder.Path() / "pairing.png") + "' allow"));
  ASSERT_FALSE(host.Next("state 3 Connected to 1 devices").empty()) << host.Transcript();
  ASSERT_TRUE(Drive("command 2002")) << "Show Clipboard Notifications";
  bool done = false;
  EXPECT_EQ(DriveForText("tip-text 'Hosty: File transfer: ready'", done),
            "Hosty: File transfer: ready");
  ASSERT_TRUE(done) << ProgramLog();

  host.Send("copy files " + Quoted(big));
  EXPECT_EQ(DriveForText("balloon-text 'Files were updated by Hosty.'", done),
            "Files were updated by Hosty.");
  EXPECT_TRUE(done);
  // The tray's answer to a `paste` line sent now.
  const auto paste = [&] {
    std::size_t index = 0;
    const std::size_t from = program.Lines().size();
    program.SendLine("paste C:\\Pasted");
    return program.WaitForLine(
        [&](const std::string& l) { return index++ >= from && l.rfind("paste", 0) == 0; },
        kWineLimit);
  };
  std::size_t hostMark = Mark(host);
  // The row while the data flows, then complete. The loopback would move the file within a
  // second, less than a loaded machine may take to start a Wine program and look at the screen:
  // the data goes at 100 Mbit/s (about 5 s), and both drivers are watching before the paste.
  const std::string loopback = "ip netns exec " + link.Namespace(0) + " tc qdisc ";
  ASSERT_TRUE(RunCommand(loopback + "add dev lo root tbf rate 100mbit burst 256kb latency 400ms"))
      << "tc could not limit the loopback";
  const auto watch = [this](const std::string& arguments) {
    return std::async(std::launch::async, [this, arguments] {
      bool seen = false;
      const std::string title = DriveForText(arguments, seen);
      return std::make_pair(seen, title);
    });
  };
  auto flowing = watch("transfer-window " + Shot("program-transfer-row.png") +
                       " 'Receiving files \u00B7 big.bin \u00B7 Receiving files\u2026' 74A8FF");
  auto complete = watch("transfer-window " + Shot("program-transfer-complete.png") +
                        " 'Transfer complete \u00B7 big.bin \u00B7 Transfer completed' 77D2AB");
  ASSERT_EQ(paste(), "pasted") << program.Transcript();
  const auto [flowed, flowingTitle] = flowing.get();
  EXPECT_TRUE(flowed) << flowingTitle;
  const auto [completed, completeTitle] = complete.get();
  EXPECT_TRUE(completed) << completeTitle << "\n" << ProgramLog();
  RunCommand(loopback + "del dev lo root");
  const std::string hidden =
      DriveForText("transfer-hidden " + Shot("program-transfer-stays.png"), done);
  EXPECT_TRUE(done) << "the window hides once every row completed; it stays as " << hidden;
  EXPECT_EQ(PhaseOf(FinalRowSince(host, hostMark, "send")), 8) << host.Transcript();
  EXPECT_EQ(Sha256Of(pasted / "big.bin"), Sha256Of(big));

  // The first paste's marker copy went with its transfer (a paste made before would replace
  // it in place, and that transfer's clean-up would take the new copy with it).
  ASSERT_TRUE(
      WaitUntil([&] { return !std::filesystem::exists(pasted / "QuillbayClipboard.transfer"); }));
  hostMark = Mark(host);
  ASSERT_EQ(paste(), "pasted") << program.Transcript();
  const std::string asked =
      DriveForText("transfer-card " + Shot("program-transfer-card.png") + " 302", done);
  EXPECT_TRUE(done) << "Skip on the card: " << asked;
  const std::string skipped = FinalRowSince(host, hostMark, "send", kWineLimit);
  EXPECT_EQ(PhaseOf(skipped), 8) << host.Transcript();
  EXPECT_EQ(LineField(skipped, "text"),
            "Transfer completed; skipped 1 items. Original files kept.");
  EXPECT_EQ(Sha256Of(pasted / "big.bin"), Sha256Of(big));
  EXPECT_FALSE(std::filesystem::exists(pasted / "big0000.bin"));

  ASSERT_TRUE(Drive("command 2000")) << "Quit";
  EXPECT_EQ(program.Finish(kWineLimit), 0) << program.Transcript();
  host.Send("quit");
  EXPECT_EQ(host.Process().Finish(kConsoleLimit), 0) << host.Transcript();
}

}  // namespace
}  // namespace Quillbay::Testing
