// The inbox between the session worker and the UI timer, driven with scripted times and
// clipboard sequence numbers: which plain text becomes a rich item's companion, what one tick
// takes, the bounded queues, and what a new connection period or an old generation changes.
#include "features/share_clipboard/clipboard_inbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quillbay::Features {
namespace {

using Components::ConnectionState;
using Kind = Components::ClipboardPacket::Kind;
using Payload = Components::ClipboardPacket::Payload;

// Times are whole nanoseconds in 64 bits, so the window's edge can be tested exactly: kStart + 2 *
// kSecond is still inside it and one more nanosecond is outside.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kStart = 500 * kSecond;

// The sequence stored in the payload is the one that pairing compares, together with the session.
// It is separate from the clipboard sequence that Receive takes beside the payload, and the tests
// give the two different values (10 and 41, say) so that a mix-up shows.
Payload Item(Kind kind, std::uint64_t session, std::uint32_t sequence, const std::string& data) {
  return Payload{kind, std::vector<std::uint8_t>(data.begin(), data.end()), session, sequence};
}

std::string TextOf(const Payload& payload) {
  return std::string(payload.data.begin(), payload.data.end());
}

// An inbox in a connection period that began with clipboard sequence 40.
std::uint64_t Connect(ClipboardInbox& inbox) {
  // True means that this report began a new period, so Connect fits only an inbox that is not
  // connected: a repeated kConnected report returns false and would fail here. EXPECT is used
  // because a fatal ASSERT needs a function that returns void.
  EXPECT_TRUE(inbox.ReportState(ConnectionState::kConnected, 40));
  return inbox.Current().generation;
}

// A companion needs three things at once: the same session, a payload sequence exactly one higher,
// and an arrival no more than 2 s later. The second, third and fourth cases each break one of them
// and leave the other two intact.
TEST(ClipboardInbox, ARichItemTakesThePlainTextBeforeItOnlyFromItsSessionWithTheNextSequence) {
  struct Arrival {
    Payload payload;
    std::int64_t at;
  };
  struct Case {
    const char* why;
    std::vector<Arrival> arrivals;
    Kind kind;              // Of the item a tick takes.
    // No case may use an empty text as its expected companion, since the check below would read
    // that as none.
    std::string companion;  // Empty: none.
  };
  // Where three items arrive and the text is dropped, the RTF deliberately carries sequence 11,
  // the direct successor of the text's 10. It would pair if the text were still held, so the
  // missing companion proves that the item in between dropped it. In the wrap case, 0xFFFFFFFF + 1
  // is 0 in 32 bits, which counts as the next sequence.
  const Case cases[] = {
      {"HTML 2 s after the text, inclusive",
       {{Item(Kind::kText, 1, 10, "plain"), kStart},
        {Item(Kind::kHtml, 1, 11, "<b>rich</b>"), kStart + 2 * kSecond}},
       Kind::kHtml,
       "plain"},
      {"HTML at 2 s + 1 ns goes alone",
       {{Item(Kind::kText, 1, 10, "plain"), kStart},
        {Item(Kind::kHtml, 1, 11, "<b>rich</b>"), kStart + 2 * kSecond + 1}},
       Kind::kHtml,
       ""},
      {"HTML from another session goes alone",
       {{Item(Kind::kText, 1, 10, "plain"), kStart},
        {Item(Kind::kHtml, 2, 11, "<b>rich</b>"), kStart + 1}},
       Kind::kHtml,
       ""},
      {"HTML after a sequence gap goes alone",
       {{Item(Kind::kText, 1, 10, "plain"), kStart},
        {Item(Kind::kHtml, 1, 12, "<b>rich</b>"), kStart + 1}},
       Kind::kHtml,
       ""},
      {"the held text was dropped by the unpaired HTML: a later RTF finds none",
       {{Item(Kind::kText, 1, 10, "plain"), kStart},
        {Item(Kind::kHtml, 1, 12, "<b>rich</b>"), kStart + 1},
        {Item(Kind::kRtf, 1, 11, "{\\rtf1 x}"), kStart + 2}},
       Kind::kRtf,
       ""},
      {"text 0xFFFFFFFF and RTF 0 are consecutive across the wrap",
       {{Item(Kind::kText, 3, 0xFFFFFFFF, "wrap"), kStart},
        {Item(Kind::kRtf, 3, 0, "{\\rtf1 wrap}"), kStart + 1}},
       Kind::kRtf,
       "wrap"},
      {"an image between the text and the RTF drops the text",
       {{Item(Kind::kText, 1, 10, "plain"), kStart},
        {Item(Kind::kPng, 1, 11, "png"), kStart + 1},
        {Item(Kind::kRtf, 1, 11, "{\\rtf1 x}"), kStart + 2}},
       Kind::kRtf,
       ""},
      {"a newer text replaces the held one",
       {{Item(Kind::kText, 1, 10, "first"), kStart},
        {Item(Kind::kText, 1, 11, "second"), kStart + 1},
        {Item(Kind::kHtml, 1, 12, "<i>second</i>"), kStart + 2}},
       Kind::kHtml,
       "second"},
      {"a plain text alone is the item itself, with no companion",
       {{Item(Kind::kText, 1, 10, "plain"), kStart}},
       Kind::kText,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh inbox for each case keeps a text held by one case from pairing with the next.
    ClipboardInbox inbox;
    const std::uint64_t generation = Connect(inbox);
    // All arrivals get the same clipboard sequence, 41, because pairing goes by the payload's own
    // sequence. No tick runs in between, so the one below sees only what the last arrival left.
    for (const Arrival& arrival : c.arrivals) inbox.Receive(arrival.payload, 41, arrival.at);
    const auto taken = inbox.TakeForTick(generation);
    // The outer optional tells whether the generation is current, the inner one whether an item
    // waited. Both must hold before the dereferences below; a failed ASSERT leaves the whole test,
    // so later cases do not run.
    ASSERT_TRUE(taken.has_value());
    ASSERT_TRUE(taken->received.has_value());
    EXPECT_EQ(taken->received->payload, c.arrivals.back().payload);
    EXPECT_EQ(taken->received->payload.kind, c.kind);
    // The time is that of the rich item, not of its companion: in the first case kStart + 2 s, not
    // kStart.
    EXPECT_EQ(taken->received->receivedAt, c.arrivals.back().at);
    if (c.companion.empty()) {
      EXPECT_FALSE(taken->received->plainCompanion.has_value());
    } else {
      ASSERT_TRUE(taken->received->plainCompanion.has_value());
      EXPECT_EQ(TextOf(*taken->received->plainCompanion), c.companion);
      EXPECT_EQ(taken->received->plainCompanion->kind, Kind::kText);
    }
  }
}

TEST(ClipboardInbox, ATickTakesOnlyTheNewerOfTwoItemsWithItsArrivalSequenceAndThenNothing) {
  ClipboardInbox inbox;
  const std::uint64_t generation = Connect(inbox);
  inbox.Receive(Item(Kind::kText, 1, 10, "older"), 41, kStart);
  inbox.Receive(Item(Kind::kPng, 2, 11, "newer"), 44, kStart + 5);

  auto taken = inbox.TakeForTick(generation);
  ASSERT_TRUE(taken && taken->received);
  EXPECT_EQ(TextOf(taken->received->payload), "newer");
  // 44 is the number given to Receive with this item, neither the payload's 11 nor the older
  // item's 41.
  EXPECT_EQ(taken->received->clipboardSequence, 44u);
  taken = inbox.TakeForTick(generation);
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(taken->received.has_value()) << "a tick takes an item once";
}

// A UI thread that sleeps while the inbox holds nothing for it asks HasWork: each kind of
// work is seen until it is taken, and only for the generation it belongs to.
TEST(ClipboardInbox, HasWorkSeesEachKindOfWorkUntilItIsTaken) {
  struct Case {
    const char* what;
    void (*put)(ClipboardInbox& inbox, std::uint64_t generation);
    void (*take)(ClipboardInbox& inbox, std::uint64_t generation);
    // True for notifications alone: TakeNotifications has no generation parameter, so whichever
    // tick asks can drain them. Items and sync requests are handed out only to the current
    // generation.
    bool otherGeneration;  // Whether another generation's tick sees it too.
  };
  const Case cases[] = {
      {"an item",
       [](ClipboardInbox& inbox, std::uint64_t) {
         inbox.Receive(Item(Kind::kText, 1, 10, "item"), 41, kStart);
       },
       [](ClipboardInbox& inbox, std::uint64_t generation) { inbox.TakeForTick(generation); },
       false},
      {"a sync request", [](ClipboardInbox& inbox, std::uint64_t) { inbox.RequestSync(3); },
       [](ClipboardInbox& inbox, std::uint64_t generation) { inbox.TakeForTick(generation); },
       false},
      {"a notification",
       [](ClipboardInbox& inbox, std::uint64_t generation) {
         inbox.Notify(ReceivedContentKind::kFiles, generation);
       },
       [](ClipboardInbox& inbox, std::uint64_t) { inbox.TakeNotifications(); }, true},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    ClipboardInbox inbox;
    const std::uint64_t generation = Connect(inbox);
    // Connecting is not work in itself, so what HasWork sees next comes from the put step.
    EXPECT_FALSE(inbox.HasWork(generation));
    entry.put(inbox, generation);
    EXPECT_TRUE(inbox.HasWork(generation));
    EXPECT_EQ(inbox.HasWork(generation + 1), entry.otherGeneration);
    entry.take(inbox, generation);
    EXPECT_FALSE(inbox.HasWork(generation));
  }
}

TEST(ClipboardInbox, TheSeventeenthNotificationIsLostAndTheFirstSixteenStayInOrder) {
  ClipboardInbox inbox;
  const std::uint64_t generation = Connect(inbox);
  std::vector<std::uint32_t> sent;
  for (std::uint32_t i = 0; i < 17; ++i) {
    // The values repeat 0, 1, 2, so equal notifications must each keep their own place; unlike
    // sync requests, they are not merged.
    inbox.Notify(i % 3, generation);
    sent.push_back(i % 3);
  }
  // The newest is the one lost. The expected list runs from i = 0 to i = 15, so it starts and ends
  // with 0; dropping the oldest instead would make it start and end with 1.
  sent.pop_back();
  EXPECT_EQ(inbox.TakeNotifications(), sent);
  EXPECT_TRUE(inbox.TakeNotifications().empty());
  inbox.Notify(ReceivedContentKind::kImage, generation);
  EXPECT_EQ(inbox.TakeNotifications(), std::vector<std::uint32_t>{ReceivedContentKind::kImage})
      << "room again once drained";
}

TEST(ClipboardInbox, SyncRequestsKeepFourDistinctSessionsForTheNextTick) {
  ClipboardInbox inbox;
  // Asked before the connection, so session 9 must not appear in the list below.
  inbox.RequestSync(9);
  const std::uint64_t generation = Connect(inbox);
  // The repeated 2 must not use up a place: if it did, the four kept would be 1, 2, 2, 3 and
  // session 4 would be lost.
  for (const std::uint64_t session : {1, 2, 2, 3, 4, 5}) inbox.RequestSync(session);
  auto taken = inbox.TakeForTick(generation);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->syncRequests, (std::vector<std::uint64_t>{1, 2, 3, 4}))
      << "none while not connected, a session once, a fifth ignored";
  taken = inbox.TakeForTick(generation);
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(taken->syncRequests.empty());
}

TEST(ClipboardInbox, AnotherConnectedReportKeepsEverythingWhileANewPeriodEmptiesIt) {
  ClipboardInbox inbox;
  // A new inbox is already unconnected, so this report changes no period and returns false.
  EXPECT_FALSE(inbox.ReportState(ConnectionState::kDiscovering, 7));
  inbox.Receive(Item(Kind::kText, 1, 10, "before"), 7, kStart);
  EXPECT_TRUE(inbox.TakeNotifications().empty());

  const std::uint64_t first = Connect(inbox);
  EXPECT_EQ(inbox.Current().connectSequence, 40u);
  inbox.Receive(Item(Kind::kText, 1, 10, "plain"), 41, kStart);
  inbox.Notify(ReceivedContentKind::kText, first);
  inbox.RequestSync(1);
  EXPECT_FALSE(inbox.ReportState(ConnectionState::kConnected, 99)) << "a new device count";
  EXPECT_EQ(inbox.Current().generation, first);
  // The connect sequence belongs to the start of the period, so the 99 of the repeated report is
  // not taken over.
  EXPECT_EQ(inbox.Current().connectSequence, 40u);
  // Sequence 11 follows the text's 10 from before the repeated report, so this pair forms only if
  // that report left the held text alone.
  inbox.Receive(Item(Kind::kHtml, 1, 11, "<b>rich</b>"), 42, kStart + 1);
  auto taken = inbox.TakeForTick(first);
  ASSERT_TRUE(taken && taken->received);
  EXPECT_TRUE(taken->received->plainCompanion.has_value()) << "the held text stayed";
  EXPECT_EQ(taken->syncRequests, std::vector<std::uint64_t>{1});
  EXPECT_EQ(inbox.TakeNotifications().size(), 1u);

  inbox.Receive(Item(Kind::kText, 1, 12, "pending"), 43, kStart + 2);
  inbox.Notify(ReceivedContentKind::kText, first);
  inbox.RequestSync(1);
  // Leaving the connected state ends the period and moves the generation on by one; the next
  // connect moves it again, hence first + 2 below.
  EXPECT_TRUE(inbox.ReportState(ConnectionState::kDiscovering, 50));
  EXPECT_TRUE(inbox.ReportState(ConnectionState::kConnected, 60));
  const std::uint64_t second = inbox.Current().generation;
  EXPECT_EQ(second, first + 2);
  EXPECT_EQ(inbox.Current().connectSequence, 60u);
  EXPECT_TRUE(inbox.TakeNotifications().empty());
  // Sequence 13 follows the pending text's 12 in the same session and 1 ns later, so only the
  // change of period can explain a missing companion.
  inbox.Receive(Item(Kind::kHtml, 1, 13, "<b>late</b>"), 61, kStart + 3);
  taken = inbox.TakeForTick(second);
  ASSERT_TRUE(taken && taken->received);
  EXPECT_FALSE(taken->received->plainCompanion.has_value()) << "the held text went too";
  EXPECT_TRUE(taken->syncRequests.empty());
}

TEST(ClipboardInbox, WhatWasMadeForAnOlderGenerationFindsItNoLongerCurrent) {
  ClipboardInbox inbox;
  const std::uint64_t old = Connect(inbox);
  inbox.ReportState(ConnectionState::kDiscovering, 50);
  const std::uint64_t current = Connect(inbox);
  inbox.Receive(Item(Kind::kText, 1, 10, "waiting"), 41, kStart);

  bool ran = false;
  // The result tells whether the callback ran, and it runs before the call returns, which is why
  // the flag can be read on the next line.
  EXPECT_FALSE(inbox.RunIfCurrent(old, [&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(inbox.IsCurrent(old));
  // The generation is checked when the notification is put in, since taking them does not ask for
  // one.
  inbox.Notify(ReceivedContentKind::kImage, old);
  EXPECT_TRUE(inbox.TakeNotifications().empty());
  EXPECT_FALSE(inbox.TakeForTick(old).has_value());

  EXPECT_TRUE(inbox.RunIfCurrent(current, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(inbox.ConnectedGeneration(), current);
  const auto taken = inbox.TakeForTick(current);
  ASSERT_TRUE(taken && taken->received) << "an old tick took nothing";

  inbox.Receive(Item(Kind::kText, 1, 11, "gone"), 42, kStart + 1);
  // Ends the period without a state report, and moves the generation on by one just as a lost
  // connection does.
  inbox.EndPeriod();
  EXPECT_FALSE(inbox.IsCurrent(current));
  EXPECT_FALSE(inbox.ConnectedGeneration().has_value());
  EXPECT_EQ(inbox.Current().generation, current + 1);
  EXPECT_TRUE(Connect(inbox) > current + 1);
  // The tick must use the new generation: with the old one the result would be empty for that
  // reason alone and would say nothing about the item.
  const auto after = inbox.TakeForTick(inbox.Current().generation);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->received.has_value()) << "ending the period dropped the item";
}

}  // namespace
}  // namespace Quillbay::Features
