// GetFullPathNameW is asked in the extended form past MAX_PATH, as a PC without the long-path
// policy requires; its answer comes back in the plain form the commit keeps and logs.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "components/files/system/path_text.h"

namespace Quillbay::Components::Files {
namespace {

TEST(PathTextWinTest, AbsolutePathsComeBackPlainAtAnyLength) {
  const std::wstring deep = L"C:\\" + std::wstring(240, L'd') + L"\\" + std::wstring(40, L'e');
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  const Case cases[] = {
      {deep + L"\\f.txt", deep + L"\\f.txt"},
      {L"C:/short/f.txt", L"C:\\short\\f.txt"},
      {L"\\\\server\\share\\" + std::wstring(270, L's'),
       L"\\\\server\\share\\" + std::wstring(270, L's')},
      {L"C:\\a\\..\\b", L"C:\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path.size()));
    EXPECT_EQ(AbsolutePath(c.path), c.expected);
  }
  wchar_t current[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
  std::wstring folder = current;
  if (folder.back() != L'\\') folder += L'\\';
  EXPECT_EQ(AbsolutePath(L"relative.txt"), folder + L"relative.txt");
}

}  // namespace
}  // namespace Quillbay::Components::Files
