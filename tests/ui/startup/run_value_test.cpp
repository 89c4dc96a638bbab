#include "ui/startup/run_value.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

std::wstring DrivePathOfLength(std::size_t length) {
  std::wstring path = L"C:\\";
  path += std::wstring(length - path.size() - 4, L'a');
  path += L".exe";
  return path;
}

TEST(RunValueTest, PathsAreCheckedAndQuoted) {
  struct Case {
    std::wstring path;
    std::uint32_t error;
    const char* why;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Quillbay\\QuillbayClipboard.exe", 0, "drive path"},
      {L"\\\\server\\share\\QuillbayClipboard.exe", 0, "UNC path"},
      {DrivePathOfLength(257), 0, "257 characters: value text of 259"},
      {DrivePathOfLength(258), 206, "258 characters: value text of 260"},
      {L"", 87, "empty"},
      {L"C:\\a\"b.exe", 87, "double quote"},
      {L"C:\\a\rb.exe", 87, "carriage return"},
      {L"C:\\a\nb.exe", 87, "line feed"},
      {std::wstring(L"C:\\a\0b.exe", 10), 87, "embedded NUL"},
      {L"QuillbayClipboard.exe", 87, "bare file name"},
      {L"C", 87, "one character"},
      {L"C:QuillbayClipboard.exe", 87, "drive-relative"},
      {L"C:/Program Files/QuillbayClipboard.exe", 87, "forward slashes"},
      {L"C:\\", 87, "three characters"},
      {L"\\single\\QuillbayClipboard.exe", 87, "rooted, no drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunValueText value = MakeRunValueText(c.path);
    EXPECT_EQ(value.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(value.text, L"\"" + c.path + L"\"");
    } else {
      EXPECT_TRUE(value.text.empty());
    }
  }
}

TEST(RunValueTest, FirstRunDefaultAppliesOnlyWhenNeverConfigured) {
  struct Case {
    std::uint32_t readError;
    std::uint32_t value;
    FirstRunAction action;
    const char* why;
  };
  const Case cases[] = {
      {0, 1, FirstRunAction::kKeep, "configured"},
      {0, 7, FirstRunAction::kKeep, "any non-zero value counts"},
      {0, 0, FirstRunAction::kEnable, "recorded as 0"},
      {2, 0, FirstRunAction::kEnable, "value missing"},
      {3, 0, FirstRunAction::kEnable, "key missing"},
      {5, 0, FirstRunAction::kFail, "access denied"},
      {13, 0, FirstRunAction::kFail, "value of another type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DecideFirstRun(c.readError, c.value), c.action);
  }
}

TEST(RunValueTest, EmptyValueReadsAsOff) {
  EXPECT_FALSE(RunValueMeansEnabled(L""));
  EXPECT_FALSE(RunValueMeansEnabled(std::wstring(1, L'\0')));
  EXPECT_TRUE(RunValueMeansEnabled(L"\"C:\\q.exe\""));
}

}  // namespace
}  // namespace Quillbay::UI
