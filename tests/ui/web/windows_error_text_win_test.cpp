#include <windows.h>
#include <gtest/gtest.h>

#include "ui/web/windows_error_text.h"

namespace Quillbay::UI {
namespace {

TEST(WindowsErrorTextTest, SystemTextWithoutItsLineBreak) {
  wchar_t raw[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, ERROR_FILE_NOT_FOUND, 0, raw, 512, nullptr);
  ASSERT_GT(length, 2u);
  const std::wstring system(raw, length);
  ASSERT_TRUE(system.ends_with(L"\r\n")) << "the system's text ends with CR LF";
  EXPECT_EQ(WindowsErrorText(ERROR_FILE_NOT_FOUND), system.substr(0, system.size() - 2));
}

TEST(WindowsErrorTextTest, NumberWithoutSystemTextIsNamedByItsNumber) {
  EXPECT_EQ(WindowsErrorText(0x2000FFFF), L"Windows error 536936447");
}

}  // namespace
}  // namespace Quillbay::UI
