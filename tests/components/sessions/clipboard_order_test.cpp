// The order of clipboard items: sequence comparison at the wrap, the newest counter, and the
// rule by which waiting items fold.
#include <gtest/gtest.h>

#include <deque>

#include "components/sessions/clipboard_fold.h"
#include "components/sessions/clipboard_sequence.h"

namespace Quillbay::Components {
namespace {

TEST(ClipboardSequence, NewerIsUpTo0x7FFFFFFFAheadAcrossTheWrap) {
  struct Case {
    std::uint32_t a, b;
    bool newer;
  };
  const Case cases[] = {
      {1, 0, true},           {0, 0, false},
      {0, 1, false},          {0, 0xFFFFFFFF, true},
      {5, 0xFFFFFFFB, true},  {0x7FFFFFFF, 0, true},
      {0x80000000, 0, false}, {0x80000001, 0, false},
      {0xFFFFFFFF, 0, false}, {0x7FFFFFFE, 0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    EXPECT_EQ(IsNewerSequence(c.a, c.b), c.newer);
  }
}

TEST(ClipboardSequence, TheNewestTakesAnythingFirstThenOnlyNewerAndCountsOnAcrossTheWrap) {
  NewestClipboardSequence newest;
  EXPECT_FALSE(newest.Known());
  EXPECT_TRUE(newest.AcceptItem(0x80000000, 4)) << "nothing known: any sequence";
  EXPECT_FALSE(newest.AcceptItem(0x80000000, 1));
  EXPECT_FALSE(newest.AcceptItem(0, 1)) << "exactly halfway around is older";
  EXPECT_TRUE(newest.AcceptItem(0xFFFFFFFF, 2));
  EXPECT_EQ(newest.Kind(), 2);
  EXPECT_EQ(newest.Advance(1), 0u) << "the next local item wraps to 0";
  EXPECT_EQ(newest.Published(), 0u);
  EXPECT_EQ(newest.Advance(5), 1u);
  EXPECT_EQ(newest.Kind(), 5);

  NewestClipboardSequence fresh;
  EXPECT_EQ(fresh.Advance(1), 1u) << "the first local item of a side that knows nothing";
}

// A state carries a peer's newest number without its item: the item of that number is still
// taken once, so that a peer that tells its state before it sends the item is not refused it.
TEST(ClipboardSequence, TheItemOfASequenceTakenFromAStateIsTakenOnce) {
  struct Step {
    bool state;  // Else an item.
    std::uint32_t sequence;
    bool taken;
    bool hasItem;  // Afterwards.
    const char* why;
  };
  const Step steps[] = {
      {false, 7, true, true, "an item"},
      {true, 7, false, true, "a state of the same number: this side has that item"},
      {true, 9, true, false, "a newer state: the number without the item"},
      {false, 8, false, false, "an older item"},
      {false, 9, true, true, "the item the state told of"},
      {false, 9, false, true, "and only once"},
      {true, 12, true, false, "a newer state again"},
      {false, 13, true, true, "a newer item than the state's"},
  };
  NewestClipboardSequence newest;
  EXPECT_FALSE(newest.HasItem());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    const bool taken =
        step.state ? newest.AcceptState(step.sequence, 1) : newest.AcceptItem(step.sequence, 1);
    EXPECT_EQ(taken, step.taken);
    EXPECT_EQ(newest.HasItem(), step.hasItem);
  }
  EXPECT_TRUE(newest.AcceptState(20, 1));
  EXPECT_EQ(newest.Advance(1), 21u);
  EXPECT_TRUE(newest.HasItem()) << "a local item is this side's own";
}

TEST(ClipboardFold, OnlyTheNewestWaitsExceptATextBeforeItsRicherForm) {
  using Kind = ClipboardPacket::Kind;
  struct Case {
    const char* why;
    std::vector<Kind> added;
    std::vector<Kind> kept;
  };
  const Case cases[] = {
      {"text then HTML", {Kind::kText, Kind::kHtml}, {Kind::kText, Kind::kHtml}},
      {"text then RTF", {Kind::kText, Kind::kRtf}, {Kind::kText, Kind::kRtf}},
      {"HTML then text", {Kind::kHtml, Kind::kText}, {Kind::kText}},
      {"image then text", {Kind::kPng, Kind::kText}, {Kind::kText}},
      {"text then text", {Kind::kText, Kind::kText}, {Kind::kText}},
      {"text, RTF, HTML", {Kind::kText, Kind::kRtf, Kind::kHtml}, {Kind::kHtml}},
      {"text then image", {Kind::kText, Kind::kDib}, {Kind::kDib}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::deque<ClipboardPacket::Payload> queue;
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      ClipboardPacket::Payload item;
      item.kind = c.added[i];
      item.data = {static_cast<std::uint8_t>('0' + i)};
      FoldClipboardItem(queue, item, [](const ClipboardPacket::Payload& p) { return p.kind; });
    }
    std::vector<Kind> kept;
    for (const auto& item : queue) kept.push_back(item.kind);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(queue.back().data[0], '0' + c.added.size() - 1) << "the newest is last";
  }
}

}  // namespace
}  // namespace Quillbay::Components
