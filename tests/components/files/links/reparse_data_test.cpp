#include "components/files/links/reparse_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/reparse_bytes.h"

namespace Quillbay::Components::Files {
namespace {

constexpr const char* kOnlyRelative = "only relative symbolic links are supported";

TEST(ReparseDataTest, ReadsTheSubstituteNameOfARelativeLink) {
  // Substitute name first, print name after it, as Windows writes them.
  const std::u16string target = u"docs\\r\u00E9sum\u00E9 \U0001F600.txt";
  ReparseBytes link;
  link.substitute = target;
  link.print = target;
  Result<std::u16string> read = ParseSymbolicLinkReparseData(link.Build());
  ASSERT_TRUE(Succeeded(read));
  EXPECT_EQ(*read.value, target);

  // The print name first and the substitute name behind it.
  ReparseBytes swapped;
  swapped.substitute = u"a\\b";
  swapped.print = u"printed";
  swapped.printFirst = true;
  read = ParseSymbolicLinkReparseData(swapped.Build());
  ASSERT_TRUE(Succeeded(read));
  EXPECT_EQ(*read.value, u"a\\b");
}

TEST(ReparseDataTest, RefusesWhatIsNoRelativeLinkInBounds) {
  struct Case {
    const char* why;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const auto with = [](auto change) {
    ReparseBytes link;
    link.substitute = u"target";
    change(link);
    return link.Build();
  };
  const std::vector<std::uint8_t> header = with([](ReparseBytes&) {});
  const Case cases[] = {
      {"shorter than the header", std::vector<std::uint8_t>(header.begin(), header.begin() + 19),
       "invalid symbolic link data"},
      {"absolute link", with([](ReparseBytes& l) { l.flags = 0; }), kOnlyRelative},
      {"junction", with([](ReparseBytes& l) { l.tag = 0xA0000003; }), kOnlyRelative},
      {"odd offset", with([](ReparseBytes& l) { l.offsetOverride = 1; }), kOnlyRelative},
      {"odd length", with([](ReparseBytes& l) { l.lengthOverride = 11; }), kOnlyRelative},
      {"offset past the data", with([](ReparseBytes& l) { l.offsetOverride = 0xFFFE; }),
       kOnlyRelative},
      {"one unit past the end", with([](ReparseBytes& l) { l.lengthOverride = 14; }),
       kOnlyRelative},
      {"empty name", with([](ReparseBytes& l) { l.substitute.clear(); }),
       "empty symbolic link target"},
      {"a name past a header with nothing behind it",
       std::vector<std::uint8_t>(header.begin(), header.begin() + 20), kOnlyRelative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectError(ParseSymbolicLinkReparseData(c.bytes), ErrorCode::kInvalidName, c.message);
  }
}

TEST(ReparseDataTest, NameMayEndExactlyAtTheEndOfTheData) {
  ReparseBytes link;
  link.substitute = u"last";
  std::vector<std::uint8_t> bytes = link.Build();
  bytes.resize(20 + 8);  // No print name: the substitute name fills the buffer.
  Result<std::u16string> read = ParseSymbolicLinkReparseData(bytes);
  ASSERT_TRUE(Succeeded(read));
  EXPECT_EQ(*read.value, u"last");
}

}  // namespace
}  // namespace Quillbay::Components::Files
