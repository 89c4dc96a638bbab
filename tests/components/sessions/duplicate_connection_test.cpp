#include "components/sessions/duplicate_connection.h"

#include <gtest/gtest.h>

namespace Quillbay::Components {
namespace {

TEST(DuplicateConnection, TheConnectionOpenedByTheSmallerIdStaysOnBothSides) {
  struct Case {
    const char* why;
    bool existingActive, existingInitiator, newInitiator;
    const char* local;
    const char* peer;
    bool replaces;
  };
  const Case cases[] = {
      {"ours opened by us, the smaller id", false, false, true, "a", "b", true},
      {"the same pair seen from the larger id", false, true, false, "b", "a", true},
      {"the existing one is the smaller id's", false, true, false, "a", "b", false},
      {"mirror of that", false, false, true, "b", "a", false},
      {"same role twice: not a crossing", false, true, true, "a", "b", false},
      {"an active session is never displaced", true, false, true, "a", "b", false},
      {"a proper prefix is smaller", false, false, true, "ab", "abc", true},
      {"bytes compare unsigned", false, false, true, "a\x7f", "a\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ReplacesExistingConnection(c.existingActive, c.existingInitiator, c.newInitiator,
                                         c.local, c.peer),
              c.replaces);
  }
}

}  // namespace
}  // namespace Quillbay::Components
