#include "ui/app/startup_line.h"

#include <gtest/gtest.h>

#include <regex>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

TEST(StartupLineTest, NamesVersionBuildTimeArchitectureAndPath) {
  const std::string line = WideToUtf8(FormatStartupLine(L"C:\\Apps\\QuillbayClipboard.exe"));
  const std::regex expected(
      "application started version=2\\.6 build=Release "
      "compiled=\"[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\" "
      "architecture=x64 executable=\"C:\\\\Apps\\\\QuillbayClipboard\\.exe\"");
  EXPECT_TRUE(std::regex_match(line, expected)) << line;
}

TEST(StartupLineTest, MissingPathIsNamedUnavailable) {
  const std::wstring line = FormatStartupLine(L"");
  EXPECT_TRUE(line.ends_with(L" executable=\"<unavailable>\"")) << WideToUtf8(line);
}

}  // namespace
}  // namespace Quillbay::UI
