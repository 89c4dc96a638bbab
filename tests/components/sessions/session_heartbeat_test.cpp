// The clock rules of a session, at every boundary: the phase deadlines and the activity limit
// (strictly more than the limit closes, exactly the limit does not), the ping schedule, and
// which PINGs and PONGs are taken.
#include "components/sessions/session_heartbeat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Quillbay::Components {
namespace {

using Session = PeerNetwork::Session;
using std::chrono::nanoseconds;
using std::chrono::seconds;

const SteadyTime kStart = SteadyTime(seconds(1000));
constexpr nanoseconds kTick(1);

enum class Phase { kBeforeHello, kPairing, kPaired, kActiveInitiator, kActiveResponder };

Session InPhase(Phase phase) {
  Session session;
  session.phaseStart = kStart;
  switch (phase) {
    case Phase::kBeforeHello:
      session.phase = SessionPhase::kAwaitingHello;
      break;
    case Phase::kPairing:
      session.phase = SessionPhase::kPairing;
      break;
    case Phase::kPaired:
      session.phase = SessionPhase::kPaired;
      break;
    case Phase::kActiveInitiator:
    case Phase::kActiveResponder:
      session.phase = SessionPhase::kActive;
      break;
  }
  if (session.Active()) {
    session.initiator = session.pinger = phase == Phase::kActiveInitiator;
    session.lastActivity = session.nextPingAt = kStart;
  }
  return session;
}

std::string ReasonAt(Phase phase, nanoseconds after, SteadyTime connectionActivity = {}) {
  Session session = InPhase(phase);
  return OverdueReason(session, kStart + after, connectionActivity).value_or("");
}

TEST(SessionDeadlines, EachPhaseClosesOnlyOnceStrictlyMoreThanItsLimitHasPassed) {
  struct Case {
    const char* why;
    Phase phase;
    nanoseconds limit;
    std::string reason;
  };
  const Case cases[] = {
      {"no Hello", Phase::kBeforeHello, seconds(10), "Device Hello timeout"},
      {"no pairing", Phase::kPairing, seconds(120), "Pairing timeout"},
      {"no state handshake", Phase::kPaired, seconds(5), "State handshake timeout"},
      {"a silent responder", Phase::kActiveInitiator, seconds(5),
       "PONG/data activity timeout > 5s"},
      {"a silent initiator", Phase::kActiveResponder, seconds(5),
       "PING/data activity timeout > 5s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ReasonAt(c.phase, c.limit - kTick), "");
    EXPECT_EQ(ReasonAt(c.phase, c.limit), "") << "exactly the limit is still in time";
    EXPECT_EQ(ReasonAt(c.phase, c.limit + kTick), c.reason);
  }
  // The pairing answer the user gives 119 s after the Hello still finds its session.
  EXPECT_EQ(ReasonAt(Phase::kPairing, seconds(119)), "");
  EXPECT_EQ(ReasonAt(Phase::kPairing, seconds(121)), "Pairing timeout");
}

TEST(SessionDeadlines, ConnectionTrafficAloneKeepsAnActiveSessionAliveAndIsRemembered) {
  // Clipboard items raise the connection's activity, never the session's own.
  for (const Phase phase : {Phase::kActiveInitiator, Phase::kActiveResponder}) {
    Session session = InPhase(phase);
    const SteadyTime clip = kStart + seconds(4);
    EXPECT_FALSE(OverdueReason(session, clip + seconds(5), clip));
    EXPECT_EQ(session.lastActivity, clip) << "raised to the later of the two";
    // An older connection time does not pull it back.
    EXPECT_FALSE(OverdueReason(session, clip + seconds(5), kStart));
    EXPECT_TRUE(OverdueReason(session, clip + seconds(5) + kTick, kStart));
  }
  // Before activation only the phase counts, whatever the connection did.
  Session paired = InPhase(Phase::kPaired);
  EXPECT_TRUE(OverdueReason(paired, kStart + seconds(6), kStart + seconds(6)));
}

// Whether the tick would do anything for `session` at `now`.
bool TickActsAt(Session& session, SteadyTime now, SteadyTime connectionActivity) {
  return OverdueReason(session, now, connectionActivity) || TakeDuePing(session, now) ||
         TakeDuePong(session, now);
}

TEST(SessionDeadlines, TheNextDueTimeIsTheFirstAtWhichTheTickActsForTheSession) {
  struct Case {
    const char* why;
    Phase phase;
    std::function<void(Session&)> change;
    SteadyTime connectionActivity;
    SteadyTime due;
  };
  const auto none = [](Session&) {};
  const Case cases[] = {
      {"no Hello", Phase::kBeforeHello, none, {}, kStart + seconds(10) + kTick},
      {"no pairing", Phase::kPairing, none, {}, kStart + seconds(120) + kTick},
      {"no state handshake", Phase::kPaired, none, {}, kStart + seconds(5) + kTick},
      {"the first PING, at activation", Phase::kActiveInitiator, none, {}, kStart},
      {"the next PING",
       Phase::kActiveInitiator,
       [](Session& s) { s.nextPingAt = kStart + seconds(2); },
       {},
       kStart + seconds(2)},
      {"a silent responder before the next PING",
       Phase::kActiveInitiator,
       [](Session& s) { s.nextPingAt = kStart + seconds(9); },
       {},
       kStart + seconds(5) + kTick},
      {"a responder with no PONG to send",
       Phase::kActiveResponder,
       none,
       {},
       kStart + seconds(5) + kTick},
      {"a responder's oldest PONG",
       Phase::kActiveResponder,
       [](Session& s) {
         s.pendingPongs.push_back({3, kStart + seconds(3)});
         s.pendingPongs.push_back({4, kStart + seconds(4)});
       },
       {},
       kStart + seconds(3)},
      {"items on the connection move the activity limit on", Phase::kActiveResponder, none,
       kStart + seconds(4), kStart + seconds(9) + kTick},
      {"an older connection activity does not pull it back", Phase::kActiveResponder,
       [](Session& s) { s.lastActivity = kStart + seconds(2); }, kStart,
       kStart + seconds(7) + kTick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto made = [&] {
      Session session = InPhase(c.phase);
      c.change(session);
      return session;
    };
    Session session = made();
    EXPECT_EQ(NextDue(session, c.connectionActivity), c.due);
    Session before = made();
    EXPECT_FALSE(TickActsAt(before, c.due - kTick, c.connectionActivity)) << "nothing before";
    Session at = made();
    EXPECT_TRUE(TickActsAt(at, c.due, c.connectionActivity));
  }
}

TEST(SessionHeartbeat, ThePingerPingsAtActivationThenEveryTwoSeconds) {
  Session session = InPhase(Phase::kActiveInitiator);
  EXPECT_EQ(TakeDuePing(session, kStart), 1u) << "the first tick after activation";
  EXPECT_FALSE(TakeDuePing(session, kStart + seconds(2) - kTick));
  EXPECT_EQ(TakeDuePing(session, kStart + seconds(2)), 2u);
  // A late tick schedules from when it ran.
  EXPECT_EQ(TakeDuePing(session, kStart + seconds(5)), 3u);
  EXPECT_FALSE(TakeDuePing(session, kStart + seconds(7) - kTick));
  session.pendingPongs.push_back({1, kStart});
  EXPECT_EQ(TakeDuePong(session, kStart + seconds(60)), std::nullopt) << "a pinger never pongs";
  session.pendingPongs.clear();

  Session responder = InPhase(Phase::kActiveResponder);
  EXPECT_FALSE(TakeDuePing(responder, kStart + seconds(10)));
  Session paired = InPhase(Phase::kPaired);
  paired.pinger = true;
  EXPECT_FALSE(TakeDuePing(paired, kStart + seconds(10))) << "only an active session pings";
}

TEST(SessionHeartbeat, APongAcknowledgesItsIdAndEveryOlderOneOnThePingerOnly) {
  struct Case {
    const char* why;
    Phase phase;
    std::uint32_t pong;
    bool accepted;
    std::uint32_t answered;  // Then every id up to this one is acknowledged.
  };
  const Case cases[] = {
      {"7 of 5, 6, 7, 8", Phase::kActiveInitiator, 7, true, 7},
      {"the oldest", Phase::kActiveInitiator, 5, true, 5},
      {"the newest", Phase::kActiveInitiator, 8, true, 8},
      {"one never sent", Phase::kActiveInitiator, 9, false, 4},
      {"one already acknowledged", Phase::kActiveInitiator, 4, false, 4},
      {"id 0", Phase::kActiveInitiator, 0, false, 4},
      {"on the responder", Phase::kActiveResponder, 7, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Session session = InPhase(c.phase);
    // PINGs 1 to 8 sent, 1 to 4 answered: 5, 6, 7 and 8 are outstanding.
    session.nextPingId = 9;
    session.answeredPingId = 4;
    const SteadyTime arrival = kStart + seconds(3);
    EXPECT_EQ(AcceptPong(session, c.pong, arrival), c.accepted);
    EXPECT_EQ(session.answeredPingId, c.answered);
    EXPECT_EQ(session.lastActivity, c.accepted ? arrival : kStart) << "only an accepted one";
  }
}

// Regression: the pinger kept only the newest 64 PING ids. PINGs queued behind an item that
// held the link for minutes left in one burst; the peer took the oldest 8 (the most PONGs it
// keeps waiting) and answered them, and the pinger, which had forgotten those ids, ignored the
// answers and closed the session 5 s after the item.
TEST(SessionHeartbeat, PongsForTheOldestPingsOfABurstKeepTheSessionAlive) {
  Session session = InPhase(Phase::kActiveInitiator);
  // An item holds the link for 160 s: a PING is due every 2 s and waits behind it, while the
  // item's own records keep the connection's activity up to date.
  SteadyTime now = kStart;
  for (int i = 0; i < 80; ++i) {
    ASSERT_TRUE(TakeDuePing(session, now));
    ASSERT_EQ(OverdueReason(session, now, now), std::nullopt);
    now += seconds(2);
  }
  ASSERT_EQ(session.nextPingId, 81u);
  const SteadyTime itemDone = now;
  // The 80 PINGs reach the peer after the item; it queues PONGs for the oldest 8 and sends
  // them 2 s later.
  const SteadyTime answers = itemDone + seconds(3);
  for (std::uint32_t id = 1; id <= 8; ++id) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(AcceptPong(session, id, answers)) << "an answer to a PING sent long ago";
  }
  EXPECT_EQ(session.answeredPingId, 8u);
  EXPECT_EQ(OverdueReason(session, answers + kActivityLimit, itemDone), std::nullopt)
      << "alive for the activity limit after the answers";
  EXPECT_FALSE(AcceptPong(session, 8, answers)) << "a repeat is no answer";
  EXPECT_TRUE(AcceptPong(session, 80, answers + seconds(1))) << "the newest still counts";
  EXPECT_FALSE(AcceptPong(session, 81, answers + seconds(1))) << "never sent";
}

TEST(SessionHeartbeat, OnlyNewerPingsQueueAPongAndAtMostEightWait) {
  struct Case {
    const char* why;
    Phase phase;
    std::vector<std::uint32_t> pings;
    std::vector<std::uint32_t> queued;
  };
  const Case cases[] = {
      {"3, 3, 2: the repeats are not newer", Phase::kActiveResponder, {3, 3, 2}, {3}},
      {"id 0", Phase::kActiveResponder, {0}, {}},
      {"gaps are fine", Phase::kActiveResponder, {1, 4, 9}, {1, 4, 9}},
      {"a ninth while eight wait",
       Phase::kActiveResponder,
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"on the initiator", Phase::kActiveInitiator, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Session session = InPhase(c.phase);
    SteadyTime arrival = kStart;
    SteadyTime lastQueued = kStart;
    for (const std::uint32_t id : c.pings) {
      arrival += seconds(1);
      if (AcceptPing(session, id, arrival)) lastQueued = arrival;
    }
    std::vector<std::uint32_t> queued;
    for (const Session::PendingPong& pong : session.pendingPongs) queued.push_back(pong.id);
    EXPECT_EQ(queued, c.queued);
    EXPECT_EQ(session.lastActivity, lastQueued) << "a dropped PING is no sign of life";
  }
  // The ninth PING finds room again once a PONG has gone.
  Session session = InPhase(Phase::kActiveResponder);
  for (std::uint32_t id = 1; id <= 8; ++id) ASSERT_TRUE(AcceptPing(session, id, kStart));
  ASSERT_FALSE(AcceptPing(session, 9, kStart));
  ASSERT_EQ(TakeDuePong(session, kStart + seconds(2)), 1u);
  EXPECT_TRUE(AcceptPing(session, 10, kStart + seconds(2)));
}

TEST(SessionHeartbeat, APongLeavesNoEarlierThanTwoSecondsAfterItsPingArrivedOneATick) {
  Session session = InPhase(Phase::kActiveResponder);
  const SteadyTime first = kStart + nanoseconds(123);
  ASSERT_TRUE(AcceptPing(session, 1, first));
  ASSERT_TRUE(AcceptPing(session, 2, first + kTick));
  EXPECT_FALSE(TakeDuePong(session, first + seconds(2) - kTick));
  EXPECT_EQ(TakeDuePong(session, first + seconds(10)), 1u) << "one per call";
  EXPECT_EQ(TakeDuePong(session, first + seconds(10)), 2u);
  EXPECT_FALSE(TakeDuePong(session, first + seconds(10)));

  Session exact = InPhase(Phase::kActiveResponder);
  ASSERT_TRUE(AcceptPing(exact, 5, first));
  EXPECT_EQ(TakeDuePong(exact, first + seconds(2)), 5u) << "due at exactly two seconds";
}

}  // namespace
}  // namespace Quillbay::Components
