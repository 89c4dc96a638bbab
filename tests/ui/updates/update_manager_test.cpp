// The update manager over a recording stand-in for the framework's eight entry points: the
// feed URL check, every refusal and its status text, the calls of a start and a stop in their
// order, one started manager per process, and the two callbacks before and after stop. The
// window system is a fake too: the window 1 exists, and its posted messages are counted.
#include "ui/updates/update_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

constexpr std::uint32_t kQuitMessage = 0x8004;  // WM_APP+4
constexpr UpdateWindow kWindow = 1;
constexpr UpdateWindow kGoneWindow = 2;
constexpr char kKey[] = "Zq7mW2pLx9Rt4VbN8cKd3HsYf6Ej1GuA5oTn0PiXw2M=";
constexpr char kFeed[] = "https://updates.example/clipboard/update/win/winupdate.xml";

// The framework's entry points take no context: the recording lives here, one test at a time.
struct Recording {
  std::vector<std::string> calls;
  std::vector<std::pair<UpdateWindow, std::uint32_t>> posts;
  int keyAnswer = 1;
  int (*canShutdown)() = nullptr;
  void (*shutdownRequest)() = nullptr;
};
Recording recording;

std::string Text(const wchar_t* text) { return text == nullptr ? "(null)" : WideToUtf8(text); }

const UpdateFrameworkApi kFake = {
    [](const wchar_t* company, const wchar_t* app, const wchar_t* version) {
      recording.calls.push_back("app_details " + Text(company) + "|" + Text(app) + "|" +
                                Text(version));
    },
    [](const char* url) { recording.calls.push_back(std::string("appcast_url ") + url); },
    [](const char* key) {
      recording.calls.push_back(std::string("eddsa_public_key ") + key);
      return recording.keyAnswer;
    },
    [](int (*callback)()) {
      recording.canShutdown = callback;
      recording.calls.push_back(callback ? "can_shutdown_callback set"
                                         : "can_shutdown_callback none");
    },
    [](void (*callback)()) {
      recording.shutdownRequest = callback;
      recording.calls.push_back(callback ? "shutdown_request_callback set"
                                         : "shutdown_request_callback none");
    },
    [] { recording.calls.push_back("init"); },
    [] { recording.calls.push_back("cleanup"); },
    [] { recording.calls.push_back("check_update_with_ui"); },
};

const UpdateWindowOps kFakeWindows = {
    [](UpdateWindow window) { return window == kWindow; },
    [](UpdateWindow window, std::uint32_t message) {
      recording.posts.emplace_back(window, message);
    },
};

const std::vector<std::string> kStartCalls = {
    std::string("eddsa_public_key ") + kKey, "app_details Quillbay|Quillbay Clipboard|2.6",
    std::string("appcast_url ") + kFeed,     "can_shutdown_callback set",
    "shutdown_request_callback set",         "init",
};
const std::vector<std::string> kStopCalls = {"cleanup", "can_shutdown_callback none",
                                             "shutdown_request_callback none"};

class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { recording = {}; }

  UpdateManager::Config Config() const { return {L"2.6", kFeed, kKey}; }
  std::function<bool()> Answer(bool value) {
    return [this, value] {
      ++canShutdownCalls;
      return value;
    };
  }
  // The quit requests posted since the last look, taken out.
  int QuitRequests() {
    int count = 0;
    for (const auto& [window, message] : recording.posts) {
      EXPECT_EQ(window, kWindow);
      EXPECT_EQ(message, kQuitMessage);
      ++count;
    }
    recording.posts.clear();
    return count;
  }

  const UpdateWindow window = kWindow;
  int canShutdownCalls = 0;
};

TEST(UpdateFeedUrlTest, OnlyAnHttpsUrlWithAHostAndNoUserPasses) {
  std::string longest = "https://updates.example/";
  longest += std::string(8192 - longest.size(), 'a');
  struct Case {
    std::string url;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {kFeed, true, "the configured form"},
      {"https://updates.example:8443/feed.xml?channel=beta", true, "a port and a query"},
      {"https://h\xC3\xB6st.example/feed.xml", true, "a host beyond ASCII"},
      {longest, true, "8192 bytes"},
      {longest + "a", false, "8193 bytes"},
      {"", false, "empty"},
      {"http://updates.example/feed.xml", false, "http"},
      {"ftp://updates.example/feed.xml", false, "another scheme"},
      {"https:///clipboard/update/win/winupdate.xml", false, "no host (no service configured)"},
      {"https://user@updates.example/feed.xml", false, "a user name"},
      {"https://user:secret@updates.example/feed.xml", false, "a user name and password"},
      {"https://updates.example/a feed.xml", false, "a space"},
      {"https://updates.example/feed.xml#top", false, "a hash sign"},
      {"https://updates.example/\"feed\".xml", false, "a double quote"},
      {"https://updates.example\\feed.xml", false, "a backslash"},
      {"https://updates.example/feed.xml\r\n", false, "CR LF"},
      {"https://updates.example/\tfeed.xml", false, "a tab"},
      {std::string("https://updates.example/\x01"), false, "a control byte"},
      {"https://updates.example/\x7F", false, "DEL"},
      {"https://updates.example/\xFF", false, "not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsValidUpdateFeedUrl(c.url), c.ok);
  }
}

TEST_F(UpdateManagerTest, StartHandsTheFrameworkItsSettingsInOrder) {
  UpdateManager manager(kFake, kFakeWindows);
  EXPECT_EQ(manager.Status(), L"The update service has not been initialized.");
  EXPECT_FALSE(manager.CheckForUpdates()) << "not started";
  ASSERT_TRUE(manager.Start(window, kQuitMessage, Config(), Answer(true)));
  EXPECT_EQ(recording.calls, kStartCalls);
  EXPECT_EQ(manager.Status(), L"");

  recording.calls.clear();
  EXPECT_TRUE(manager.Start(window, kQuitMessage, Config(), Answer(false))) << "already started";
  EXPECT_TRUE(recording.calls.empty());
  ASSERT_NE(recording.canShutdown, nullptr);
  EXPECT_EQ(recording.canShutdown(), 1) << "the first function stays";

  EXPECT_TRUE(manager.CheckForUpdates());
  EXPECT_EQ(recording.calls, std::vector<std::string>{"check_update_with_ui"});
  manager.Stop();
}

TEST_F(UpdateManagerTest, RefusalsLeaveTheFrameworkUntouched) {
  struct Case {
    std::string feed;
    std::string key;
    std::wstring version;
    bool validWindow;
    std::uint32_t message;
    bool withFunction;
    const wchar_t* status;
  };
  const std::wstring badUrl = L"A valid HTTPS update URL has not been configured.";
  const std::wstring incomplete = L"Update initialization parameters are incomplete.";
  const Case cases[] = {
      {"http://updates.example/feed.xml", kKey, L"2.6", true, kQuitMessage, true, badUrl.c_str()},
      {"https:///feed.xml", "", L"", false, 0, false, badUrl.c_str()},
      {kFeed, "", L"2.6", true, kQuitMessage, true,
       L"Updates are disabled: the Ed25519 public key has not been configured."},
      {kFeed, kKey, L"", true, kQuitMessage, true, incomplete.c_str()},
      {kFeed, kKey, L"2.6", false, kQuitMessage, true, incomplete.c_str()},
      {kFeed, kKey, L"2.6", true, kQuitMessage - 5, true, incomplete.c_str()},
      {kFeed, kKey, L"2.6", true, kQuitMessage, false, incomplete.c_str()},
  };
  const UpdateWindow gone = kGoneWindow;
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.status));
    recording.calls.clear();
    UpdateManager manager(kFake, kFakeWindows);
    EXPECT_FALSE(manager.Start(c.validWindow ? window : gone, c.message, {c.version, c.feed, c.key},
                               c.withFunction ? Answer(true) : nullptr));
    EXPECT_EQ(manager.Status(), c.status);
    EXPECT_TRUE(recording.calls.empty());
    EXPECT_FALSE(manager.CheckForUpdates());
  }
  // None of them took the process-wide place.
  UpdateManager manager(kFake, kFakeWindows);
  EXPECT_TRUE(manager.Start(window, kQuitMessage, Config(), Answer(true)));
}

// A framework that could not be bound (its DLL missing or broken) turns updates off: every start
// is refused with that reason, whatever the configuration, and a check does nothing.
TEST_F(UpdateManagerTest, WithoutTheFrameworkEveryStartIsRefusedWithTheReason) {
  const std::wstring reason = L"Updates are disabled: the update framework could not be loaded.";
  UpdateManager manager(std::nullopt, kFakeWindows);
  EXPECT_EQ(manager.Status(), reason);
  EXPECT_FALSE(manager.Start(window, kQuitMessage, Config(), Answer(true)));
  EXPECT_EQ(manager.Status(), reason);
  EXPECT_FALSE(manager.CheckForUpdates());
  manager.Stop();
  EXPECT_EQ(manager.Status(), reason) << "nothing was started, so nothing stopped";
  // It took no place: a manager over the framework still starts.
  UpdateManager other(kFake, kFakeWindows);
  EXPECT_TRUE(other.Start(window, kQuitMessage, Config(), Answer(true)));
}

TEST_F(UpdateManagerTest, ASecondManagerIsRefusedWhileTheFirstKeepsWorking) {
  UpdateManager first(kFake, kFakeWindows);
  ASSERT_TRUE(first.Start(window, kQuitMessage, Config(), Answer(true)));
  recording.calls.clear();
  {
    UpdateManager second(kFake, kFakeWindows);
    bool secondAsked = false;
    EXPECT_FALSE(second.Start(window, kQuitMessage, Config(), [&] { return secondAsked = true; }));
    EXPECT_EQ(second.Status(), L"Updates have already been started by another manager.");
    EXPECT_TRUE(recording.calls.empty());
    EXPECT_FALSE(second.CheckForUpdates());
    ASSERT_NE(recording.canShutdown, nullptr);
    EXPECT_EQ(recording.canShutdown(), 1);
    EXPECT_FALSE(secondAsked) << "the callbacks still reach the first manager's function";
  }  // The refused manager's destructor stops nothing.
  EXPECT_TRUE(recording.calls.empty());
  EXPECT_TRUE(first.CheckForUpdates());
  recording.shutdownRequest();
  EXPECT_EQ(QuitRequests(), 1);
}

TEST_F(UpdateManagerTest, ARejectedKeyClearsThePlaceForALaterStart) {
  UpdateManager manager(kFake, kFakeWindows);
  recording.keyAnswer = 0;
  EXPECT_FALSE(manager.Start(window, kQuitMessage, Config(), Answer(true)));
  EXPECT_EQ(manager.Status(), L"Updates are disabled: the Ed25519 public key is invalid.");
  EXPECT_EQ(recording.calls, std::vector<std::string>{std::string("eddsa_public_key ") + kKey});

  recording = {};
  ASSERT_TRUE(manager.Start(window, kQuitMessage, Config(), Answer(true)));
  EXPECT_EQ(recording.calls, kStartCalls);
  manager.Stop();
}

TEST_F(UpdateManagerTest, StopTwiceStopsOnce) {
  UpdateManager manager(kFake, kFakeWindows);
  ASSERT_TRUE(manager.Start(window, kQuitMessage, Config(), Answer(true)));
  recording.calls.clear();
  manager.Stop();
  EXPECT_EQ(recording.calls, kStopCalls);
  EXPECT_EQ(manager.Status(), L"The update service has stopped.");
  recording.calls.clear();
  manager.Stop();
  EXPECT_TRUE(recording.calls.empty());
  EXPECT_FALSE(manager.CheckForUpdates());
  EXPECT_TRUE(recording.calls.empty());
}

TEST_F(UpdateManagerTest, TheDestructorStops) {
  {
    UpdateManager manager(kFake, kFakeWindows);
    ASSERT_TRUE(manager.Start(window, kQuitMessage, Config(), Answer(true)));
    recording.calls.clear();
  }
  EXPECT_EQ(recording.calls, kStopCalls);
  UpdateManager next(kFake, kFakeWindows);
  EXPECT_TRUE(next.Start(window, kQuitMessage, Config(), Answer(true))) << "the place is free";
}

TEST_F(UpdateManagerTest, CallbacksAnswerWhileStartedAndDoNothingAfterStop) {
  UpdateManager manager(kFake, kFakeWindows);
  bool answer = true;
  bool throwNext = false;
  ASSERT_TRUE(manager.Start(window, kQuitMessage, Config(), [&] {
    ++canShutdownCalls;
    if (throwNext) throw std::runtime_error("transfer table unavailable");
    return answer;
  }));
  const auto canShutdown = recording.canShutdown;
  const auto shutdownRequest = recording.shutdownRequest;
  ASSERT_NE(canShutdown, nullptr);
  ASSERT_NE(shutdownRequest, nullptr);

  EXPECT_EQ(canShutdown(), 1);
  answer = false;
  EXPECT_EQ(canShutdown(), 0) << "a transfer is unfinished";
  throwNext = true;
  EXPECT_EQ(canShutdown(), 0) << "an exception answers no";
  EXPECT_EQ(canShutdownCalls, 3);
  shutdownRequest();
  EXPECT_EQ(QuitRequests(), 1) << "WM_APP+4 with both parameters 0";

  manager.Stop();
  // A framework thread that still held the entries calls them late.
  EXPECT_EQ(canShutdown(), 0);
  EXPECT_EQ(canShutdownCalls, 3) << "the function is not asked after stop";
  shutdownRequest();
  EXPECT_EQ(QuitRequests(), 0) << "nothing posted after stop";
}

}  // namespace
}  // namespace Quillbay::UI
