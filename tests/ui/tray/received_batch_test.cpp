#include "ui/tray/received_batch.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

TEST(ReceivedBatchTest, CountsEveryEventAndWordsTheBalloonByTheLast) {
  struct Case {
    std::vector<std::uint32_t> kinds;
    std::wstring peer;
    bool notifications;
    std::uint32_t updates;
    std::uint32_t receives;
    std::optional<std::wstring> balloon;
    const char* why;
  };
  const Case cases[] = {
      {{0, 2, 1},
       L"Laptop",
       true,
       3,
       2,
       L"Image was updated by Laptop.",
       "text, files, image in one tick: the image, the last, words the one balloon"},
      {{1, 0}, L"Laptop", true, 2, 2, L"Text was updated by Laptop.", "text last"},
      {{2},
       L"Desk PC",
       true,
       1,
       0,
       L"Files were updated by Desk PC.",
       "files never count towards the prompt"},
      {{0}, L"", true, 1, 1, L"Text was updated by another device.", "no peer name"},
      {{0, 1, 2},
       L"Laptop",
       false,
       3,
       2,
       std::nullopt,
       "notifications off: the counters still advance"},
      {{}, L"Laptop", true, 0, 0, std::nullopt, "nothing came"},
      {{1, 7},
       L"Laptop",
       true,
       2,
       1,
       std::nullopt,
       "an unknown last event counts but has no true wording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ReceivedBatch batch = SummarizeReceivedBatch(c.kinds, c.peer, c.notifications);
    EXPECT_EQ(batch.usageUpdates, c.updates);
    EXPECT_EQ(batch.promptReceives, c.receives);
    EXPECT_EQ(batch.balloonText, c.balloon);
  }
}

}  // namespace
}  // namespace Quillbay::UI
