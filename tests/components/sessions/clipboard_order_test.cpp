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
  EXPECT_TRUE(newest.Accept(0x80000000, 4)) << "nothing known: any sequence";
  EXPECT_FALSE(newest.Accept(0x80000000, 1));
  EXPECT_FALSE(newest.Accept(0, 1)) << "exactly halfway around is older";
  EXPECT_TRUE(newest.Accept(0xFFFFFFFF, 2));
  EXPECT_EQ(newest.Kind(), 2);
  EXPECT_EQ(newest.Advance(1), 0u) << "the next local item wraps to 0";
  EXPECT_EQ(newest.Published(), 0u);
  EXPECT_EQ(newest.Advance(5), 1u);
  EXPECT_EQ(newest.Kind(), 5);

  NewestClipboardSequence fresh;
  EXPECT_EQ(fresh.Advance(1), 1u) << "the first local item of a side that knows nothing";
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
