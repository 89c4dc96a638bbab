// The windows build's Feedback window under Wine, on a virtual X display, posting through its
// WinHTTP client to an HTTPS server of the test's own: the body the service receives and the
// reference the window shows. The Wine side runs in a private mount namespace whose CA bundle
// holds the test authority (Wine takes its roots from there). Needs root, Wine, Xvfb and the
// windows build; skips otherwise. The screenshot goes to the windows build's screenshots/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "tests/network/support/netns_link.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/https_test_server.h"

namespace Quillbay::Testing {
namespace {

constexpr auto kWineLimit = std::chrono::seconds(120);  // A cold Wine start; a hang guard.

std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

TEST(FeedbackWineTest, TheWindowPostsToTheServiceAndShowsItsReference) {
  const std::filesystem::path windowsBuild = QUILLBAY_WINDOWS_BUILD;
  const std::filesystem::path probe = windowsBuild / "feedback_window_probe.exe";
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "the windows build has no " << probe;
  if (!RunCommand("command -v wine >/dev/null && command -v Xvfb >/dev/null && "
                  "command -v unshare >/dev/null")) {
    GTEST_SKIP() << "wine, Xvfb or unshare is not installed";
  }
  HttpsTestServer server([](const TestHttpRequest&) {
    return TestHttpResponse{200, {}, R"({"received":true,"id":"qb-ref-7"})"};
  });
  ASSERT_EQ(server.Error(), "");

  TempFolder folder;
  const std::string prefix = (folder / "prefix").string();
  const std::filesystem::path made = windowsBuild / "wineprefix";
  if (!(std::filesystem::exists(made / ".quillbay-ready") &&
        RunCommand("cp -a '" + made.string() + "' '" + prefix + "'"))) {
    // The wineserver that wineboot leaves running for a few seconds lives outside the mount
    // namespace below, and a Wine program there cannot use it: it must be gone first.
    ASSERT_TRUE(RunCommand("WINEPREFIX=" + prefix +
                           " WINEDEBUG=-all timeout 120 sh -c 'wineboot -i && wineserver -w' "
                           ">/dev/null 2>&1"));
  }
  ChildProcess xvfb(
      {"sh", "-c", "exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null"});
  const std::string display =
      xvfb.WaitForLine([](const std::string& line) { return !line.empty(); }, kWineLimit);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  const std::string message = "Feedback from Wine: \"quoted\"\r\nSecond line \xC3\xBC";
  std::string hex;
  for (const char c : message) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  const std::filesystem::path screenshots = windowsBuild / "screenshots";
  std::filesystem::create_directories(screenshots);
  const std::string shot = WindowsPath(screenshots / "feedback-wine-delivered.png");
  const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/api/feedback";
  // The wineserver starts inside the namespace with the probe, so the whole Wine side sees the
  // bundle with the test authority; the machine's own bundle is never touched.
  const std::string script = "mount --bind '" + HttpsTestServer::BundleWithAuthority().string() +
                             "' /etc/ssl/certs/ca-certificates.crt && exec env WINEPREFIX='" +
                             prefix + "' WINEDEBUG=-all LC_ALL=C.UTF-8 DISPLAY=:" + display +
                             " wine '" + probe.string() + "' '" + url + "' " + hex +
                             " me@quillbay.example '" + shot + "'";
  // Once more only when Wine made no window at all (the probe says so), which a loaded machine
  // has caused once in many runs; a failure of the window or its post fails at once.
  std::unique_ptr<ChildProcess> run;
  std::string done;
  for (int attempt = 0; attempt < 2; ++attempt) {
    run = std::make_unique<ChildProcess>(
        std::vector<std::string>{"unshare", "-m", "--propagation", "private", "sh", "-c", script});
    done = run->WaitForLine(
        [](const std::string& line) {
          return line == "done" || line == "no answer" || line.starts_with("no window");
        },
        kWineLimit);
    const int exitCode = run->Finish(kWineLimit);
    RunCommand("WINEPREFIX=" + prefix + " wineserver -k 2>/dev/null");
    if (done.starts_with("no window") && attempt == 0) continue;
    EXPECT_EQ(exitCode, 0) << run->Transcript();
    break;
  }
  EXPECT_EQ(done, "done") << run->Transcript();
  xvfb.Kill();

  std::vector<std::string> lines = run->Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "status=Message received. Thank you. Reference: qb-ref-7"),
            lines.end())
      << run->Transcript();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "received=1"), lines.end()) << run->Transcript();

  const std::vector<TestHttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/feedback");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  const std::string body = requests[0].body;
  const std::string start =
      R"({"product":"clipboard","kind":"feedback","message":"Feedback from Wine: \"quoted\"\r\nSecond line )"
      "\xC3\xBC"
      R"(","email":"me@quillbay.example","website":"","id":")";
  ASSERT_EQ(body.substr(0, start.size()), start) << body;
  const std::string id = body.substr(start.size());
  ASSERT_EQ(id.size(), 36u + 2u) << body;
  EXPECT_EQ(id.substr(36), "\"}");
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    EXPECT_TRUE(dash ? c == '-' : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) << body;
  }
  EXPECT_TRUE(std::filesystem::exists(screenshots / "feedback-wine-delivered.png"));
}

}  // namespace
}  // namespace Quillbay::Testing
