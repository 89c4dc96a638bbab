#include "components/files/system/extended_path.h"

#include <gtest/gtest.h>

#include <string>

namespace Quillbay::Components::Files {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(ExtendedPathTest, OnlyPlainAbsolutePathsTakeTheForm) {
  const std::wstring deep = L"C:\\" + std::wstring(300, L'd') + L"\\file.txt";
  struct Case {
    std::wstring path;
    std::wstring expected;
    const char* why;
  };
  const Case cases[] = {
      {L"C:\\Users\\ann\\Downloads", L"\\\\?\\C:\\Users\\ann\\Downloads", "a drive path"},
      {L"z:/tmp/a b/c.txt", L"\\\\?\\z:\\tmp\\a b\\c.txt", "slashes become backslashes"},
      {L"C:\\", L"\\\\?\\C:\\", "a drive's root"},
      {L"D:\\folder\\", L"\\\\?\\D:\\folder\\", "one separator may end it"},
      {deep, L"\\\\?\\" + deep, "the length is the point"},
      {L"\\\\server\\share\\dir\\f", L"\\\\?\\UNC\\server\\share\\dir\\f", "a UNC path"},
      {L"//server/share", L"\\\\?\\UNC\\server\\share", "a UNC share with slashes"},
      {L"\\\\?\\C:\\already", L"\\\\?\\C:\\already", "already in the form"},
      {L"\\\\?\\UNC\\s\\share", L"\\\\?\\UNC\\s\\share", "already a long UNC path"},
      {L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0", "a device stays a device"},
      {L"\\\\server", L"\\\\server", "a server without a share"},
      {L"\\\\server\\", L"\\\\server\\", "an empty share"},
      {L"relative\\path", L"relative\\path", "relative: Win32 resolves it"},
      {L"C:relative", L"C:relative", "drive-relative"},
      {L"\\rooted", L"\\rooted", "rooted on the current drive"},
      {L"", L"", "empty"},
      {L"C:\\a\\..\\b", L"C:\\a\\..\\b", "a parent step Win32 would resolve"},
      {L"C:\\a\\.\\b", L"C:\\a\\.\\b", "a current-folder step"},
      {L"C:\\a\\\\b", L"C:\\a\\\\b", "an empty component"},
      {L"C:\\a.\\b", L"C:\\a.\\b", "a trailing dot Win32 would strip"},
      {L"C:\\a \\b", L"C:\\a \\b", "a trailing space Win32 would strip"},
      {L"\\\\server\\share\\..\\x", L"\\\\server\\share\\..\\x", "a UNC parent step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path).substr(0, 80));
    EXPECT_EQ(ExtendedLengthPath(c.path), c.expected) << c.why;
  }
}

// GetDiskFreeSpaceExW requires a UNC folder to end in a separator.
TEST(ExtendedPathTest, AFolderForTheFreeSpaceQueryEndsInABackslash) {
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\server\\share\\inbox", L"\\\\?\\UNC\\server\\share\\inbox\\"},
      {L"\\\\server\\share\\inbox\\", L"\\\\?\\UNC\\server\\share\\inbox\\"},
      {L"C:\\Users\\ann", L"\\\\?\\C:\\Users\\ann\\"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"relative", L"relative\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    EXPECT_EQ(ExtendedLengthFolder(c.path), c.expected);
  }
}

// What GetFullPathNameW answers for an extended path goes back to the plain form the callers
// keep; every plain absolute path comes back from the extended form unchanged.
TEST(ExtendedPathTest, ThePlainFormUndoesTheExtendedOne) {
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"\\\\?\\C:\\a\\b", L"C:\\a\\b"},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\server\\share\\x"},
      {L"\\\\?\\Volume{1}\\x", L"\\\\?\\Volume{1}\\x"},
      {L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive0"},
      {L"C:\\plain", L"C:\\plain"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    EXPECT_EQ(PlainPath(c.path), c.expected);
  }
  const std::wstring deep = L"D:\\" + std::wstring(300, L'p') + L"\\f.txt";
  for (const std::wstring& path : {deep, std::wstring(L"\\\\srv\\share\\f")}) {
    EXPECT_EQ(PlainPath(ExtendedLengthPath(path)), path);
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
