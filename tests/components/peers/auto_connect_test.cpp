#include "components/peers/auto_connect.h"

#include <gtest/gtest.h>

namespace Quillbay::Components {
namespace {

using std::chrono::milliseconds;

const SteadyTime kStart{std::chrono::seconds(1000)};

PeerDevice Device(const std::string& id, const std::wstring& name, bool available = true) {
  PeerDevice device;
  device.id = id;
  device.name = name;
  device.address = "fd00::1";
  device.port = 15040;
  device.available = available;
  return device;
}

AutoConnect Remembering(std::vector<std::wstring> names) {
  AutoConnect autoConnect(1);
  autoConnect.LoadSettings({std::move(names), false});
  return autoConnect;
}

// Hands out the draws a test scripts.
struct ScriptedDraws {
  std::vector<std::uint32_t> draws;
  std::size_t next = 0;
  std::uint32_t operator()() { return draws.at(next++); }
};

TEST(AutoConnectDelay, IsFiftyMsPlusTheHighHalfOfTheDrawTimes251RedrawnWhenTheLowHalfIsSmall) {
  struct Case {
    std::vector<std::uint32_t> draws;
    std::size_t used;
    milliseconds delay;
    const char* why;
  };
  const Case cases[] = {
      {{0, 1}, 2, milliseconds(50), "0 * 251 has a low half of 0: drawn again"},
      {{34222847, 7}, 2, milliseconds(50), "low half 5: drawn again"},
      {{17111424}, 1, milliseconds(51), "low half 128, just kept; high half 1"},
      {{0x80000000}, 1, milliseconds(175), "halfway"},
      {{0xFFFFFFFF}, 1, milliseconds(300), "the largest draw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedDraws engine{c.draws};
    EXPECT_EQ(DrawAutoConnectDelay(engine), c.delay);
    EXPECT_EQ(engine.next, c.used);
  }
}

TEST(AutoConnectDelay, ASeededEngineGivesTheSameDelaysEachTimeAllWithin50To300Ms) {
  std::mt19937 first(7), second(7);
  for (int i = 0; i < 1000; ++i) {
    const milliseconds delay = DrawAutoConnectDelay(first);
    ASSERT_EQ(delay, DrawAutoConnectDelay(second)) << i;
    ASSERT_GE(delay, milliseconds(50));
    ASSERT_LE(delay, milliseconds(300));
  }
}

TEST(AutoConnect, AnEligibleDeviceIsScheduledAndTakenOnceDue) {
  AutoConnect autoConnect = Remembering({L"Desk"});
  const std::vector<PeerDevice> candidates{Device("x", L"Stranger"), Device("d", L"Desk")};
  autoConnect.Schedule(candidates, kStart, true);
  ASSERT_TRUE(autoConnect.Scheduled());
  const AutoConnect::Target target = *autoConnect.Scheduled();
  EXPECT_EQ(target.device.id, "d") << "only listed names";
  EXPECT_GE(target.due, kStart + milliseconds(50));
  EXPECT_LE(target.due, kStart + milliseconds(300));

  // Rescheduling keeps the due time and takes the fresh record.
  PeerDevice moved = Device("d", L"Desk");
  moved.port = 15099;
  autoConnect.Schedule({moved}, kStart + milliseconds(10), true);
  EXPECT_EQ(autoConnect.Scheduled()->due, target.due);
  EXPECT_EQ(autoConnect.Scheduled()->device.port, 15099);

  EXPECT_FALSE(autoConnect.TakeDue(target.due - milliseconds(1), true));
  const std::optional<PeerDevice> due = autoConnect.TakeDue(target.due, true);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->port, 15099);
  EXPECT_FALSE(autoConnect.Scheduled());
}

TEST(AutoConnect, NothingIsScheduledWhilePausedDisabledOrForUnavailableDevices) {
  struct Case {
    const char* why;
    bool paused, enabled, available;
  };
  const Case cases[] = {
      {"paused", true, true, true},
      {"disabled (a connect pending, a handshake running, four active)", false, false, true},
      {"not reachable", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    AutoConnect autoConnect = Remembering({L"Desk"});
    autoConnect.Schedule({Device("d", L"Desk")}, kStart, true);
    ASSERT_TRUE(autoConnect.Scheduled());
    if (c.paused) autoConnect.Pause();
    autoConnect.Schedule({Device("d", L"Desk", c.available)}, kStart, c.enabled);
    EXPECT_FALSE(autoConnect.Scheduled()) << "a scheduled one is dropped too";
    EXPECT_FALSE(autoConnect.TakeDue(kStart + std::chrono::seconds(1), c.enabled));
  }
}

TEST(AutoConnect, AHeldOffDeviceWaitsFiveSecondsButTheUsersChoiceLiftsTheHoldOff) {
  AutoConnect autoConnect = Remembering({L"Desk", L"Laptop"});
  const std::vector<PeerDevice> candidates{Device("d", L"Desk"), Device("l", L"Laptop")};
  autoConnect.HoldOff(L"Desk", kStart);
  autoConnect.Schedule(candidates, kStart + std::chrono::seconds(4), true);
  ASSERT_TRUE(autoConnect.Scheduled());
  EXPECT_EQ(autoConnect.Scheduled()->device.id, "l") << "the held-off one does not block others";

  autoConnect.ClearTarget();
  autoConnect.Schedule({candidates[0]}, kStart + milliseconds(4999), true);
  EXPECT_FALSE(autoConnect.Scheduled());
  autoConnect.Schedule({candidates[0]}, kStart + std::chrono::seconds(5), true);
  EXPECT_TRUE(autoConnect.Scheduled()) << "at exactly 5 s";

  autoConnect.HoldOff(L"Desk", kStart);
  EXPECT_FALSE(autoConnect.Scheduled()) << "a hold-off drops the scheduled device";
  autoConnect.Pause();
  EXPECT_EQ(autoConnect.RememberChoice(L"Desk"), AutoConnect::Remembered::kListedAlready);
  EXPECT_FALSE(autoConnect.Paused()) << "the user's connect resumes automatic connection";
  autoConnect.Schedule({candidates[0]}, kStart, true);
  EXPECT_TRUE(autoConnect.Scheduled()) << "and lifts the hold-off";
}

TEST(AutoConnect, TheListKeeps128NamesDroppingTheOldestAndRefusesNamesTheStoreCannotKeep) {
  AutoConnect autoConnect(1);
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(autoConnect.RememberChoice(L"D" + std::to_wstring(i)),
              AutoConnect::Remembered::kAdded);
  }
  EXPECT_EQ(autoConnect.RememberChoice(L"D5"), AutoConnect::Remembered::kListedAlready);
  EXPECT_EQ(autoConnect.RememberChoice(L"D128"), AutoConnect::Remembered::kAdded);
  const std::vector<std::wstring>& names = autoConnect.Settings().entries;
  ASSERT_EQ(names.size(), 128u);
  EXPECT_EQ(names.front(), L"D1");
  EXPECT_EQ(names.back(), L"D128");

  for (const std::wstring& bad : {std::wstring(L"Line\nbreak"), std::wstring(L"Carriage\rreturn"),
                                  std::wstring(L"N\0UL", 4), std::wstring(4097, L'x')}) {
    EXPECT_EQ(autoConnect.RememberChoice(bad), AutoConnect::Remembered::kRefused);
  }
  EXPECT_EQ(autoConnect.Settings().entries, names);
  EXPECT_TRUE(SerializeConnectionSettings(autoConnect.Settings())) << "the list still saves";
  EXPECT_EQ(autoConnect.RememberChoice(L""), AutoConnect::Remembered::kListedAlready);
}

// Regression: every closed connection held its peer's claimed name off, and no entry ever
// went, so strangers connecting under fresh names grew the table without end.
TEST(AutoConnect, OnlyListedNamesAreHeldOffAndExpiredHoldOffsGo) {
  AutoConnect autoConnect = Remembering({L"Desk", L"Laptop"});
  for (int i = 0; i < 4000; ++i) {
    autoConnect.HoldOff(L"Stranger " + std::to_wstring(i), kStart + milliseconds(i));
  }
  EXPECT_EQ(autoConnect.HeldOffNames(), 0u) << "a name nobody listed is never chosen anyway";
  autoConnect.HoldOff(L"Desk", kStart);
  autoConnect.HoldOff(L"Laptop", kStart + std::chrono::seconds(3));
  EXPECT_EQ(autoConnect.HeldOffNames(), 2u);
  autoConnect.Schedule({Device("d", L"Desk")}, kStart + std::chrono::seconds(4), true);
  EXPECT_FALSE(autoConnect.Scheduled()) << "a listed name is still held off";

  autoConnect.HoldOff(L"Stranger", kStart + std::chrono::seconds(5));
  EXPECT_EQ(autoConnect.HeldOffNames(), 1u) << "Desk's hold-off ended at 5 s and went";
  autoConnect.HoldOff(L"Stranger", kStart + std::chrono::seconds(8));
  EXPECT_EQ(autoConnect.HeldOffNames(), 0u);
}

// Regression: a switched-off peer was dialled every 5 s for ever. A run of failed connects
// backs off, 5 s doubling to 5 minutes, and ends when the device is reached again, chosen by
// the user or found at another endpoint; a close holds off 5 s and never shortens a back-off.
TEST(AutoConnect, FailedConnectsBackOffFromFiveSecondsDoublingToFiveMinutes) {
  enum class Event { kFail, kClose, kReached, kFoundElsewhere, kChosen };
  struct Step {
    int at;  // Seconds from the start.
    Event event;
    std::uint32_t failures;  // In a row, afterwards.
    int heldUntil;           // Seconds from the start; -1: not held off.
    const char* why;
  };
  const Step steps[] = {
      {0, Event::kFail, 1, 5, "the first failure: 5 s"},
      {5, Event::kFail, 2, 15, "then 10 s"},
      {15, Event::kFail, 3, 35, "20 s"},
      {20, Event::kClose, 3, 35, "a close does not shorten the back-off"},
      {35, Event::kFail, 4, 75, "40 s"},
      {75, Event::kFail, 5, 155, "80 s"},
      {155, Event::kFail, 6, 315, "160 s"},
      {315, Event::kFail, 7, 615, "300 s, the longest"},
      {615, Event::kFail, 8, 915, "and so on"},
      {700, Event::kReached, 0, 915, "reached: the run ends"},
      {915, Event::kClose, 0, 920, "a close after it holds off 5 s"},
      {920, Event::kFail, 1, 925, "a new run starts at 5 s"},
      {925, Event::kFail, 2, 935, ""},
      {930, Event::kFoundElsewhere, 0, -1, "found at another endpoint: tried at once"},
      {931, Event::kFail, 1, 936, ""},
      {932, Event::kFail, 2, 942, ""},
      {933, Event::kChosen, 0, -1, "the user's choice: tried at once"},
  };
  AutoConnect autoConnect = Remembering({L"Desk"});
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.at) + " s: " + step.why);
    const SteadyTime now = kStart + std::chrono::seconds(step.at);
    switch (step.event) {
      case Event::kFail:
        EXPECT_EQ(autoConnect.NoteFailedConnect(L"Desk", now), step.failures);
        break;
      case Event::kClose:
        autoConnect.HoldOff(L"Desk", now);
        break;
      case Event::kReached:
        autoConnect.NoteReached(L"Desk");
        break;
      case Event::kFoundElsewhere:
        autoConnect.EndHoldOff(L"Desk");
        break;
      case Event::kChosen:
        autoConnect.RememberChoice(L"Desk");
        break;
    }
    EXPECT_EQ(autoConnect.FailuresOf(L"Desk"), step.failures);
    const std::optional<SteadyTime> held = autoConnect.HeldOffUntil(L"Desk");
    if (step.heldUntil < 0) {
      EXPECT_FALSE(held);
      continue;
    }
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, kStart + std::chrono::seconds(step.heldUntil));
    const SteadyTime until = *held;
    EXPECT_FALSE(autoConnect.IsEligible(Device("d", L"Desk"), until - milliseconds(1)));
    EXPECT_TRUE(autoConnect.IsEligible(Device("d", L"Desk"), until));
  }
  EXPECT_EQ(autoConnect.NoteFailedConnect(L"Stranger", kStart), 0u) << "never listed";
  EXPECT_FALSE(autoConnect.HeldOffUntil(L"Stranger"));
  EXPECT_EQ(AutoConnectBackOff(40), std::chrono::seconds(300));
  EXPECT_EQ(AutoConnectBackOff(0xFFFFFFFF), std::chrono::seconds(300));
}

TEST(AutoConnect, ForgetRemovesTheNameAndItsHoldOff) {
  AutoConnect autoConnect = Remembering({L"Desk", L"Laptop", L"Desk"});
  autoConnect.HoldOff(L"Desk", kStart);
  autoConnect.Forget(L"Desk");
  EXPECT_EQ(autoConnect.Settings().entries, std::vector<std::wstring>{L"Laptop"});
  autoConnect.RememberChoice(L"Desk");
  autoConnect.Schedule({Device("d", L"Desk")}, kStart, true);
  EXPECT_TRUE(autoConnect.Scheduled()) << "no hold-off left";
}

}  // namespace
}  // namespace Quillbay::Components
