// A session's outbox over a fake writer that can hold a write (a peer that reads slowly) or
// fail one: the order table, what replaces what, and how a failed write and Stop end it.
#include "components/sessions/session_outbox.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "components/sessions/session_packets.h"
#include "network/framing/four_cc.h"
#include "tests/support/wait_until.h"

namespace Quillbay::Components {
namespace {

using Kind = ClipboardPacket::Kind;
using Quillbay::Testing::WaitUntil;
namespace Type = SessionPacketType;

const std::uint32_t kOffer = Network::FourCC("FOFR");

// Writes what it is given into a list, or holds each write until released, or fails the next.
class FakeWriter : public OutboxWriter {
 public:
  bool Write(const OutboxFrame& frame) override {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    changed.wait(lock, [&] { return !holding || aborted; });
    if (aborted || failNext) {
      failNext = false;
      return false;
    }
    written.push_back(frame);
    changed.notify_all();
    return true;
  }
  void Abort() override {
    std::lock_guard lock(mutex);
    aborted = true;
    changed.notify_all();
  }

  void Hold() {
    std::lock_guard lock(mutex);
    holding = true;
  }
  void Release() {
    std::lock_guard lock(mutex);
    holding = false;
    changed.notify_all();
  }
  void FailNext() {
    std::lock_guard lock(mutex);
    failNext = true;
  }
  // Until `count` writes have begun (the last of them may be held).
  bool WaitStarted(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= count; });
  }
  bool WaitWritten(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20),
                            [&] { return written.size() >= count; });
  }
  // The written frames as "TYPE" or "TYPE:payload" for a frame with a text payload.
  std::vector<std::string> Written() {
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    for (const OutboxFrame& frame : written) {
      std::string name = Network::FourCCText(frame.type);
      if (!frame.payload->empty())
        name += ":" + std::string(frame.payload->begin(), frame.payload->end());
      names.push_back(name);
    }
    return names;
  }
  std::size_t Started() {
    std::lock_guard lock(mutex);
    return started;
  }

 private:
  std::mutex mutex;  // Guards everything below.
  std::condition_variable changed;
  bool holding = false;
  bool aborted = false;
  bool failNext = false;
  std::size_t started = 0;
  std::vector<OutboxFrame> written;
};

class SessionOutboxTest : public ::testing::Test {
 protected:
  OutboxFrame Frame(std::uint32_t type, const std::string& text = "", Kind kind = Kind::kNone) {
    return {type, budget.Take(std::vector<std::uint8_t>(text.begin(), text.end())), kind};
  }
  OutboxFrame Item(const std::string& text, Kind kind) {
    return Frame(Type::kClipboard, text, kind);
  }
  SessionOutbox::Events CountingEvents() {
    SessionOutbox::Events events;
    events.failed = [this](const OutboxFrame&) {
      std::lock_guard lock(mutex);
      ++failures;
    };
    events.written = [this](const OutboxFrame&) {
      std::lock_guard lock(mutex);
      ++writes;
    };
    return events;
  }
  int Failures() {
    std::lock_guard lock(mutex);
    return failures;
  }
  int Writes() {
    std::lock_guard lock(mutex);
    return writes;
  }

  OutboxBudget budget{1 << 20};
  const std::shared_ptr<FakeWriter> writer = std::make_shared<FakeWriter>();
  std::mutex mutex;  // Guards failures and writes.
  int failures = 0;
  int writes = 0;
};

TEST_F(SessionOutboxTest, AHeartbeatOvertakesEveryFrameThatHasNotStarted) {
  SessionOutbox outbox(writer, {});
  writer->Hold();
  ASSERT_EQ(outbox.Queue(Frame(Type::kState, "s")), SessionOutbox::Queued::kQueued);
  ASSERT_TRUE(writer->WaitStarted(1));
  outbox.Queue(Item("a", Kind::kText));
  outbox.Queue(Frame(kOffer, "o"));
  outbox.Queue(Frame(Type::kPong, "1"));
  outbox.Queue(Frame(Type::kPing, "2"));
  EXPECT_EQ(outbox.WaitingTypes(),
            (std::vector<std::uint32_t>{Type::kPong, Type::kPing, Type::kClipboard, kOffer}))
      << "heartbeats ahead, in their own order";
  writer->Release();
  ASSERT_TRUE(writer->WaitWritten(5));
  EXPECT_EQ(writer->Written(),
            (std::vector<std::string>{"STAT:s", "PONG:1", "PING:2", "CLIP:a", "FOFR:o"}))
      << "the frame in flight first: it is never cut short";
}

TEST_F(SessionOutboxTest, AStateNeverOvertakesTheItemBeforeIt) {
  SessionOutbox outbox(writer, {});
  writer->Hold();
  outbox.Queue(Frame(Type::kHello, "h"));
  ASSERT_TRUE(writer->WaitStarted(1));
  outbox.Queue(Item("a", Kind::kText));
  outbox.Queue(Frame(Type::kState, "s"));
  outbox.Queue(Frame(kOffer, "o"));
  writer->Release();
  ASSERT_TRUE(writer->WaitWritten(4));
  EXPECT_EQ(writer->Written(), (std::vector<std::string>{"DHLO:h", "CLIP:a", "STAT:s", "FOFR:o"}));
}

TEST_F(SessionOutboxTest, ANewerItemReplacesTheItemsThatHaveNotStarted) {
  struct Case {
    const char* why;
    std::vector<OutboxFrame> queued;  // After a held "DHLO".
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"a newer item replaces a waiting one",
       {Item("a", Kind::kText), Item("b", Kind::kPng)},
       {"DHLO", "CLIP:b"}},
      {"a text stays with the rich form after it",
       {Item("t", Kind::kText), Item("r", Kind::kHtml)},
       {"DHLO", "CLIP:t", "CLIP:r"}},
      {"a newer item replaces a waiting text-and-rich pair",
       {Item("t", Kind::kText), Item("r", Kind::kRtf), Item("n", Kind::kText)},
       {"DHLO", "CLIP:n"}},
      {"a rich form does not keep a text behind another item",
       {Item("p", Kind::kPng), Item("t", Kind::kText), Item("r", Kind::kHtml),
        Item("x", Kind::kHtml)},
       {"DHLO", "CLIP:x"}},
      {"control frames keep their places",
       {Item("a", Kind::kText), Frame(Type::kState, "s"), Item("b", Kind::kText)},
       {"DHLO", "STAT:s", "CLIP:b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto caseWriter = std::make_shared<FakeWriter>();
    SessionOutbox outbox(caseWriter, {});
    caseWriter->Hold();
    outbox.Queue(Frame(Type::kHello));
    ASSERT_TRUE(caseWriter->WaitStarted(1));
    for (const OutboxFrame& frame : c.queued) outbox.Queue(frame);
    caseWriter->Release();
    ASSERT_TRUE(caseWriter->WaitWritten(c.written.size()));
    EXPECT_EQ(caseWriter->Written(), c.written);
  }
}

TEST_F(SessionOutboxTest, AStartedFrameIsNeverReplaced) {
  SessionOutbox outbox(writer, {});
  writer->Hold();
  outbox.Queue(Item("old", Kind::kPng));
  ASSERT_TRUE(writer->WaitStarted(1));
  EXPECT_TRUE(outbox.WritingClipboard());
  outbox.Queue(Item("new", Kind::kPng));
  outbox.Queue(Item("newer", Kind::kText));
  writer->Release();
  ASSERT_TRUE(writer->WaitWritten(2));
  EXPECT_EQ(writer->Written(), (std::vector<std::string>{"CLIP:old", "CLIP:newer"}));
}

TEST_F(SessionOutboxTest, AFailedWriteIsReportedOnceAndNothingIsWrittenAfterIt) {
  SessionOutbox outbox(writer, CountingEvents());
  writer->Hold();
  writer->FailNext();
  outbox.Queue(Frame(Type::kPing, "1"));
  ASSERT_TRUE(writer->WaitStarted(1));
  outbox.Queue(Frame(Type::kState, "s"));
  outbox.Queue(Item("a", Kind::kText));
  writer->Release();
  ASSERT_TRUE(WaitUntil([&] { return Failures() > 0; }));
  EXPECT_EQ(outbox.Queue(Frame(Type::kPong, "2")), SessionOutbox::Queued::kClosed);
  outbox.Stop();
  EXPECT_EQ(Failures(), 1);
  EXPECT_EQ(writer->Started(), 1u) << "nothing was written after the failure";
  EXPECT_TRUE(outbox.WaitingTypes().empty());
}

TEST_F(SessionOutboxTest, StopReturnsWhileAWriteIsHeldAndReportsNothing) {
  SessionOutbox outbox(writer, CountingEvents());
  writer->Hold();
  outbox.Queue(Item("large", Kind::kPng));
  ASSERT_TRUE(writer->WaitStarted(1));
  outbox.Queue(Frame(Type::kState, "s"));
  outbox.Stop();  // Held until the writer is aborted: returns only because Stop aborts it.
  EXPECT_EQ(Failures(), 0) << "the session is gone: an aborted write is no failure to report";
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(writer->Started(), 1u);
  EXPECT_EQ(outbox.Queue(Frame(Type::kPing, "1")), SessionOutbox::Queued::kClosed);
}

TEST_F(SessionOutboxTest, TheLastWordGoesBehindTheFrameInFlightAndNothingElse) {
  SessionOutbox outbox(writer, CountingEvents());
  writer->Hold();
  outbox.Queue(Item("large", Kind::kPng));
  ASSERT_TRUE(writer->WaitStarted(1));
  outbox.Queue(Frame(Type::kState, "s"));
  outbox.Queue(Frame(Type::kPing, "1"));
  outbox.Finish(Frame(Type::kDisconnect, "d"));
  EXPECT_FALSE(outbox.Drained());
  EXPECT_EQ(outbox.Queue(Frame(Type::kPong, "2")), SessionOutbox::Queued::kClosed);
  writer->Release();
  ASSERT_TRUE(WaitUntil([&] { return outbox.Drained(); }));
  EXPECT_EQ(writer->Written(), (std::vector<std::string>{"CLIP:large", "DISC:d"}));
  EXPECT_EQ(Writes(), 0) << "the session the events stand for is gone";
}

TEST_F(SessionOutboxTest, AFullOutboxRefusesAndAFrameLeavesItsBytesInTheBudget) {
  OutboxBudget small(10);
  SharedPayload first = small.Take(std::vector<std::uint8_t>(6));
  ASSERT_TRUE(first);
  std::vector<std::uint8_t> tooMany(5, 1);
  EXPECT_FALSE(small.Take(std::move(tooMany)));
  EXPECT_EQ(tooMany.size(), 5u) << "refused bytes stay with the caller";
  SharedPayload shared = first;
  first.reset();
  EXPECT_EQ(small.HeldBytes(), 6u) << "counted once while any holder keeps it";
  shared.reset();
  EXPECT_EQ(small.HeldBytes(), 0u);

  SessionOutbox outbox(writer, {});
  writer->Hold();
  outbox.Queue(Frame(Type::kHello));
  ASSERT_TRUE(writer->WaitStarted(1));
  for (std::size_t i = 0; i < SessionOutbox::kMaxWaitingFrames; ++i) {
    ASSERT_EQ(outbox.Queue(Frame(kOffer)), SessionOutbox::Queued::kQueued) << i;
  }
  EXPECT_EQ(outbox.Queue(Frame(kOffer)), SessionOutbox::Queued::kFull);
  EXPECT_EQ(outbox.Queue(Frame(Type::kPing)), SessionOutbox::Queued::kFull);
  outbox.Stop();
}

}  // namespace
}  // namespace Quillbay::Components
