#include "components/files/links/symbolic_link.h"

#include <gtest/gtest.h>

#include "components/files/handles/file_access.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

// What both builds can show without creating a link; links themselves are in
// symbolic_link_posix_test, since Wine cannot create them.
TEST(ReadSymbolicLinkTest, RefusesAnOrdinaryFileAndAMissingPath) {
  const Testing::TempFolder folder;
  WriteTestFile(folder / "plain.txt", "x");
  ExpectError(ReadSymbolicLink(Wide(folder / "plain.txt"), FileAccess::kReadAttributes),
              ErrorCode::kInvalidName, "unsupported reparse point");
  ExpectError(ReadSymbolicLink(Wide(folder / "missing"), FileAccess::kReadAttributes),
              ErrorCode::kNotFound, "open symbolic link error=2");
}

}  // namespace
}  // namespace Quillbay::Components::Files
