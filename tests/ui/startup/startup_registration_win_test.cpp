// Start at Login against the real registry, under keys of each test's own (ctest runs tests
// in parallel processes, and the real Run key must stay untouched).
#include <windows.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/startup/startup_registration.h"

namespace Quillbay::UI {
namespace {

constexpr wchar_t kPath[] = L"C:\\Program Files\\Quillbay\\QuillbayClipboard.exe";

class StartupRegistrationTest : public testing::Test {
 protected:
  StartupRegistrationTest()
      : root(L"Software\\Quillbay\\Tests\\StartupRegistration-" +
             std::to_wstring(GetCurrentProcessId())),
        runKey(root + L"\\Run"),
        appKey(root + L"\\App"),
        startup(runKey, appKey) {
    RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
  }
  ~StartupRegistrationTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str()); }

  std::optional<std::wstring> RunValue() const {
    wchar_t buffer[1024] = {};
    DWORD type = 0, bytes = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, runKey.c_str(), L"QuillbayClipboard", RRF_RT_ANY, &type,
                     buffer, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(bytes, (wcslen(buffer) + 1) * sizeof(wchar_t)) << "terminator counted";
    return std::wstring(buffer);
  }

  std::optional<DWORD> Configured() const {
    DWORD value = 0, bytes = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, appKey.c_str(), L"StartupConfigured", RRF_RT_REG_DWORD,
                     nullptr, &value, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }

  void Write(const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
             DWORD bytes) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }
  void WriteConfigured(DWORD value) {
    Write(appKey, L"StartupConfigured", REG_DWORD, &value, sizeof value);
  }
  void WriteRunValue(const std::wstring& text) {
    Write(runKey, L"QuillbayClipboard", REG_SZ, text.c_str(),
          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  const std::wstring root;
  const std::wstring runKey;
  const std::wstring appKey;
  const StartupRegistration startup;
};

TEST_F(StartupRegistrationTest, FirstStartTurnsItOnAndRecordsIt) {
  EXPECT_EQ(startup.Initialize(kPath), 0u);
  EXPECT_EQ(RunValue(), L"\"" + std::wstring(kPath) + L"\"");
  EXPECT_EQ(Configured(), 1u);
  bool enabled = false;
  EXPECT_EQ(startup.IsEnabled(enabled), 0u);
  EXPECT_TRUE(enabled);
}

TEST_F(StartupRegistrationTest, RecordedZeroTurnsItOnAgain) {
  WriteConfigured(0);
  EXPECT_EQ(startup.Initialize(kPath), 0u);
  EXPECT_TRUE(RunValue().has_value());
  EXPECT_EQ(Configured(), 1u);
}

TEST_F(StartupRegistrationTest, RecordedChoiceIsKeptEvenWhenTheValueWasRemoved) {
  WriteConfigured(1);
  EXPECT_EQ(startup.Initialize(kPath), 0u);
  EXPECT_FALSE(RunValue().has_value());
}

TEST_F(StartupRegistrationTest, UnreadableRecordIsReturnedAndNothingWritten) {
  Write(appKey, L"StartupConfigured", REG_SZ, L"1", 4);
  EXPECT_NE(startup.Initialize(kPath), 0u) << "a value of another type is not absence";
  EXPECT_FALSE(RunValue().has_value());
}

TEST_F(StartupRegistrationTest, InvalidPathsChangeNothing) {
  WriteRunValue(L"\"C:\\old.exe\"");
  WriteConfigured(0);
  struct Case {
    std::wstring path;
    std::uint32_t error;
  };
  const Case cases[] = {
      {L"C:\\a\"b.exe", 87},
      {L"C:\\a\rb.exe", 87},
      {L"C:\\a\nb.exe", 87},
      {std::wstring(L"C:\\a\0b.exe", 10), 87},
      {L"QuillbayClipboard.exe", 87},
      {L"C", 87},
      {L"", 87},
      {L"C:/Apps/QuillbayClipboard.exe", 87},
      {L"C:\\" + std::wstring(251, L'a') + L".exe", 206},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.path.size());
    EXPECT_EQ(startup.SetEnabled(true, c.path), c.error);
    EXPECT_EQ(RunValue(), L"\"C:\\old.exe\"");
    EXPECT_EQ(Configured(), 0u);
  }
}

TEST_F(StartupRegistrationTest, LongestPathAndUncAreWritten) {
  const std::wstring longest = L"C:\\" + std::wstring(250, L'a') + L".exe";
  ASSERT_EQ(longest.size(), 257u);
  EXPECT_EQ(startup.SetEnabled(true, longest), 0u);
  EXPECT_EQ(RunValue(), L"\"" + longest + L"\"");

  EXPECT_EQ(startup.SetEnabled(true, L"\\\\server\\share\\QuillbayClipboard.exe"), 0u);
  EXPECT_EQ(RunValue(), L"\"\\\\server\\share\\QuillbayClipboard.exe\"");
}

TEST_F(StartupRegistrationTest, TurningOffWithoutRunKeySucceedsAndRecords) {
  EXPECT_EQ(startup.SetEnabled(false, L""), 0u) << "no path is needed to turn it off";
  EXPECT_EQ(Configured(), 1u);
  EXPECT_FALSE(RunValue().has_value());
}

TEST_F(StartupRegistrationTest, TurningOffRemovesTheValue) {
  ASSERT_EQ(startup.SetEnabled(true, kPath), 0u);
  EXPECT_EQ(startup.SetEnabled(false, kPath), 0u);
  EXPECT_FALSE(RunValue().has_value());
  EXPECT_EQ(Configured(), 1u);
  EXPECT_EQ(startup.SetEnabled(false, kPath), 0u) << "the value is already gone";
  bool enabled = true;
  EXPECT_EQ(startup.IsEnabled(enabled), 0u);
  EXPECT_FALSE(enabled);
}

TEST_F(StartupRegistrationTest, ReadingTellsOffFromUnreadable) {
  bool enabled = true;
  EXPECT_EQ(startup.IsEnabled(enabled), 0u) << "no key at all";
  EXPECT_FALSE(enabled);

  WriteRunValue(L"");
  enabled = true;
  EXPECT_EQ(startup.IsEnabled(enabled), 0u);
  EXPECT_FALSE(enabled) << "an empty value starts nothing";

  const DWORD number = 1;
  Write(runKey, L"QuillbayClipboard", REG_DWORD, &number, sizeof number);
  enabled = true;
  EXPECT_NE(startup.IsEnabled(enabled), 0u) << "the menu grays the entry on this";
  EXPECT_FALSE(enabled);
}

}  // namespace
}  // namespace Quillbay::UI
