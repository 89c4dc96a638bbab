#include "components/files/protocol/name_upper_case.h"

#include <gtest/gtest.h>

namespace Quillbay::Components::Files {
namespace {

// One table for both builds: on Windows it pins what CharUpperBuffW does, on the host it
// proves the stand-in does the same for the characters the device-name test depends on.
TEST(NameUpperCaseTest, MatchesWindowsForDeviceNameCharacters) {
  struct Case {
    wchar_t in;
    wchar_t out;
    const char* why;
  };
  const Case cases[] = {
      {L'a', L'A', "ASCII letter"},
      {L'z', L'Z', "ASCII letter"},
      {L'Q', L'Q', "already upper case"},
      {L'1', L'1', "digit"},
      {L'$', L'$', "CONIN$ keeps its dollar"},
      {0xB9, 0xB9, "superscript one has no case"},
      {0xB2, 0xB2, "superscript two has no case"},
      {0xB3, 0xB3, "superscript three has no case"},
      {0xE9, 0xC9, "e acute"},
      {0xFE, 0xDE, "thorn"},
      {0xFF, 0x178, "y diaeresis leaves Latin-1"},
      {0xF7, 0xF7, "division sign among the letters"},
      {0xDF, 0xDF, "sharp s has no single upper-case letter"},
      {0xB5, 0xB5, "micro sign stays"},
      {0x131, 0x131, "dotless i does not become ASCII I"},
      {0x17F, 0x17F, "long s does not become ASCII S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(static_cast<std::uint32_t>(UpperCaseName(std::wstring(1, c.in))[0]),
              static_cast<std::uint32_t>(c.out));
  }
  EXPECT_EQ(UpperCaseName(L"conout$"), L"CONOUT$");
  EXPECT_EQ(UpperCaseName(L""), L"");
}

}  // namespace
}  // namespace Quillbay::Components::Files
