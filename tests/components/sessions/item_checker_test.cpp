#include "components/sessions/item_checker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/wait_until.h"

namespace Quillbay::Components {
namespace {

std::shared_ptr<const std::vector<std::uint8_t>> TextItem(std::uint32_t sequence) {
  ClipboardPacket packet;
  packet.sequence = sequence;
  packet.payload.data = {'h', 'i'};
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  packet.SerializePayload(*bytes);
  return bytes;
}

// A peer that sends items faster than they are checked: the items that were replaced while
// they waited (the caller let go of their outcome) give up their bytes at once and are not
// checked, while every `done` still runs and the newest item is checked.
TEST(ItemCheckerTest, ReplacedItemsLetGoOfTheirBytesWhileTheyWait) {
  ItemChecker checker;
  checker.Start();
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  int doneCalls = 0;
  const auto done = [&] {
    std::lock_guard lock(mutex);
    ++doneCalls;
  };

  // The first item's `done` holds the checker's thread until the others are queued.
  auto first = std::make_shared<CheckedItem>();
  ASSERT_TRUE(checker.Check(TextItem(1), first, [&] {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
    ++doneCalls;
  }));
  ASSERT_TRUE(Testing::WaitUntil([&] { return first->done.load(); }));

  std::weak_ptr<const std::vector<std::uint8_t>> replacedBytes;
  {
    auto replaced = std::make_shared<CheckedItem>();
    auto bytes = TextItem(2);
    replacedBytes = bytes;
    ASSERT_TRUE(checker.Check(std::move(bytes), replaced, done));
  }  // Its run let go of it: a newer item took its place.
  EXPECT_FALSE(replacedBytes.expired()) << "let go only when the next item comes";
  auto newest = std::make_shared<CheckedItem>();
  ASSERT_TRUE(checker.Check(TextItem(3), newest, done));
  EXPECT_TRUE(replacedBytes.expired());

  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(Testing::WaitUntil([&] {
    std::lock_guard lock(mutex);
    return doneCalls == 3;
  }));
  ASSERT_TRUE(first->packet && newest->packet);
  EXPECT_EQ(first->packet->sequence, 1u);
  EXPECT_EQ(newest->packet->sequence, 3u);
  checker.Stop();
}

}  // namespace
}  // namespace Quillbay::Components
