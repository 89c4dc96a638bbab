// The queue of pairing questions: one asking thread, a bounded queue with one question per
// address, a window at most once a second, and the withdrawal of the question of a session
// that closed, whether it waits or is on the screen.
#include "components/sessions/pairing_questions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/wait_until.h"

namespace Quillbay::Components {
namespace {

using Testing::WaitUntil;

// A user who answers when the test says so, and notes what was asked, on which threads, and
// which questions left the screen because they were withdrawn.
class ScriptedUser {
 public:
  // `clock` (may be empty) tells when each question reached the screen.
  explicit ScriptedUser(PairingQuestions::Clock clock = {}) : clock(std::move(clock)) {}

  PeerNetwork::PairingConfirmation Confirmation() {
    return [this](const std::wstring& name, const std::wstring&, bool,
                  const PairingWithdrawal& withdrawal) {
      bool withdrawn = false;
      const auto subscription = withdrawal.Subscribe([&] {
        std::lock_guard lock(mutex);
        withdrawn = true;
        changed.notify_all();
      });
      std::unique_lock lock(mutex);
      asked.push_back(name);
      if (clock) askedAt.push_back(clock());
      threads.insert(std::this_thread::get_id());
      changed.notify_all();
      changed.wait(lock, [&] { return !answers.empty() || withdrawn; });
      if (withdrawn) {
        left.push_back(name);
        return false;
      }
      const bool yes = answers.front();
      answers.erase(answers.begin());
      return yes;
    };
  }
  PairingQuestions::Answer Answers() {
    return [this](std::uint64_t session, bool accepted) {
      std::lock_guard lock(mutex);
      heard[session] = accepted;
      changed.notify_all();
    };
  }
  void Answer(bool yes) {
    std::lock_guard lock(mutex);
    answers.push_back(yes);
    changed.notify_all();
  }
  bool WaitAsked(std::size_t count) {
    return WaitUntil([&] { return Asked().size() >= count; });
  }
  std::vector<std::wstring> Asked() {
    std::lock_guard lock(mutex);
    return asked;
  }
  std::vector<std::wstring> Left() {
    std::lock_guard lock(mutex);
    return left;
  }
  std::map<std::uint64_t, bool> Heard() {
    std::lock_guard lock(mutex);
    return heard;
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard lock(mutex);
    return threads;
  }
  std::vector<std::chrono::steady_clock::time_point> AskedAt() {
    std::lock_guard lock(mutex);
    return askedAt;
  }

 private:
  const PairingQuestions::Clock clock;
  std::mutex mutex;  // Guards everything below.
  std::condition_variable changed;
  std::vector<bool> answers;
  std::vector<std::wstring> asked;
  std::vector<std::chrono::steady_clock::time_point> askedAt;
  std::vector<std::wstring> left;
  std::map<std::uint64_t, bool> heard;
  std::set<std::thread::id> threads;
};

PairingQuestion Question(const std::wstring& name) { return {name, L"123 456", false}; }

// An address of its own for each session of a test, unless it says otherwise.
std::string AddressOf(std::uint64_t session) { return "fd00::" + std::to_string(session); }

TEST(PairingQuestionsTest, OneThreadAsksEachQuestionInTurnAndHandsOnItsAnswer) {
  ScriptedUser user;
  PairingQuestions questions(user.Confirmation(), user.Answers());
  EXPECT_FALSE(questions.Ask(1, AddressOf(1), Question(L"One")));
  EXPECT_FALSE(questions.Ask(2, AddressOf(2), Question(L"Two")));
  ASSERT_TRUE(user.WaitAsked(1));
  user.Answer(true);
  ASSERT_TRUE(user.WaitAsked(2));
  user.Answer(false);
  ASSERT_TRUE(WaitUntil([&] { return user.Heard().size() == 2; }));
  EXPECT_EQ(user.Heard(), (std::map<std::uint64_t, bool>{{1, true}, {2, false}}));
  EXPECT_EQ(user.Asked(), (std::vector<std::wstring>{L"One", L"Two"}));
  EXPECT_EQ(user.Threads().size(), 1u);
}

// A session that closes takes its question along: off the screen when it is asked, out of the
// queue when it waits; neither is answered.
TEST(PairingQuestionsTest, AClosedSessionsQuestionIsWithdrawnWhetherAskedOrWaiting) {
  ScriptedUser user;
  PairingQuestions questions(user.Confirmation(), user.Answers());
  questions.Ask(1, AddressOf(1), Question(L"Asked"));
  questions.Ask(2, AddressOf(2), Question(L"Waiting"));
  questions.Ask(3, AddressOf(3), Question(L"Next"));
  ASSERT_TRUE(user.WaitAsked(1));
  EXPECT_TRUE(questions.Withdraw(2));
  EXPECT_TRUE(questions.Withdraw(1));
  EXPECT_FALSE(questions.Withdraw(1)) << "gone already";
  EXPECT_FALSE(questions.Withdraw(7)) << "never asked";
  ASSERT_TRUE(user.WaitAsked(2));
  EXPECT_EQ(user.Asked(), (std::vector<std::wstring>{L"Asked", L"Next"}));
  EXPECT_EQ(user.Left(), std::vector<std::wstring>{L"Asked"});
  user.Answer(true);
  ASSERT_TRUE(WaitUntil([&] { return !user.Heard().empty(); }));
  EXPECT_EQ(user.Heard(), (std::map<std::uint64_t, bool>{{3, true}}));
}

// Regression: strangers from four addresses pushed a real peer's waiting question out of the
// queue of eight, and the peer was told "rejected by peer". One question waits per address (a
// newer one from the same address takes its place), and when eight wait, a newcomer from
// another address is the one declined.
TEST(PairingQuestionsTest, OneQuestionWaitsPerAddressAndNoStrangerPushesOneOut) {
  struct Step {
    std::uint64_t session;
    std::string address;
    std::optional<std::uint64_t> declined;
    const char* why;
  };
  const std::string real = "fe80::7%3";
  const std::vector<Step> steps = {
      {2, real, std::nullopt, "a real peer's question waits"},
      {3, "fd00::3", std::nullopt, "a stranger's too"},
      {4, "fd00::3", 3, "the same stranger again: its older question goes"},
      {5, "fd00::5", std::nullopt, ""},
      {6, "fd00::6", std::nullopt, ""},
      {7, "fd00::7", std::nullopt, ""},
      {8, "fd00::8", std::nullopt, ""},
      {9, "fd00::9", std::nullopt, ""},
      {10, "fd00::10", std::nullopt, "eight wait now"},
      {11, "fd00::11", 11, "a ninth address: the newcomer is declined, not the real peer"},
      {12, "fd00::1", 12, "the address on the screen has none waiting, and no place either"},
      {13, real, 2, "the real peer asks again: its own older question goes"},
      {14, "fd00::14", 14, "still full"},
  };
  ScriptedUser user;
  PairingQuestions questions(user.Confirmation(), user.Answers());
  ASSERT_FALSE(questions.Ask(1, "fd00::1", Question(L"On screen")));
  ASSERT_TRUE(user.WaitAsked(1));
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.session) + " " + step.why);
    const std::optional<PairingQuestions::Declined> declined =
        questions.Ask(step.session, step.address, Question(L"Waiting"));
    EXPECT_EQ(declined.has_value(), step.declined.has_value());
    if (declined && step.declined) {
      EXPECT_EQ(declined->session, *step.declined);
    }
  }
  EXPECT_FALSE(questions.Withdraw(2)) << "left the queue unasked";
  EXPECT_TRUE(questions.Withdraw(13));
  EXPECT_FALSE(questions.Ask(15, "fd00::15", Question(L"Waiting"))) << "a place again";
}

// A clock that moves only when the test moves it.
class FakeTime {
 public:
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns.load()));
  }
  void Advance(std::chrono::nanoseconds by) { ns += by.count(); }
  PairingQuestions::Clock Function() {
    return [this] { return Now(); };
  }

 private:
  std::atomic<std::int64_t> ns{1'000'000'000'000};
};

// Regression: 300 connections that said Hello and closed asked and withdrew 300 questions in
// 49 s, and the pairing window flashed about six times a second. However many come and go, a
// window opens at most once a second; a question that still waits is asked when its turn comes.
TEST(PairingQuestionsTest, UnderAStormTheWindowOpensAtMostOnceASecond) {
  FakeTime time;
  ScriptedUser user(time.Function());
  PairingQuestions questions(user.Confirmation(), user.Answers(), time.Function());
  // Fifty strangers, one every 100 ms, each gone at once.
  for (std::uint64_t session = 1; session <= 50; ++session) {
    questions.Ask(session, AddressOf(session), Question(L"Stranger"));
    questions.Withdraw(session);
    time.Advance(std::chrono::milliseconds(100));
    questions.ClockMoved();
  }
  questions.Ask(100, "fe80::7%3", Question(L"Real"));
  questions.ClockMoved();
  // However long the storm kept the window shut, the real peer's turn comes within a second.
  time.Advance(std::chrono::seconds(1));
  questions.ClockMoved();
  ASSERT_TRUE(WaitUntil([&] { return !user.Asked().empty() && user.Asked().back() == L"Real"; }));
  user.Answer(true);
  ASSERT_TRUE(WaitUntil([&] { return user.Heard().count(100) == 1; }));
  EXPECT_TRUE(user.Heard()[100]);
  const std::vector<std::chrono::steady_clock::time_point> opened = user.AskedAt();
  EXPECT_LE(opened.size(), 7u) << "six seconds of storm at most, and the real one";
  for (std::size_t i = 1; i < opened.size(); ++i) {
    EXPECT_GE(opened[i] - opened[i - 1], std::chrono::seconds(1)) << i;
  }
}

TEST(PairingQuestionsTest, StopWithdrawsTheAskedQuestionAndEndsTheThread) {
  ScriptedUser user;
  auto questions = std::make_unique<PairingQuestions>(user.Confirmation(), user.Answers());
  questions->Ask(1, AddressOf(1), Question(L"Asked"));
  questions->Ask(2, AddressOf(2), Question(L"Waiting"));
  ASSERT_TRUE(user.WaitAsked(1));
  questions->Stop();
  EXPECT_EQ(user.Left(), std::vector<std::wstring>{L"Asked"});
  EXPECT_EQ(user.Asked().size(), 1u);
  EXPECT_TRUE(user.Heard().empty());
  EXPECT_THROW(questions->Ask(3, AddressOf(3), Question(L"Late")), std::system_error);
  questions.reset();
}

TEST(PairingQuestionsTest, AMissingOrThrowingConfirmationRefuses) {
  struct Case {
    const char* why;
    PeerNetwork::PairingConfirmation confirm;
  };
  const Case cases[] = {
      {"none", nullptr},
      {"throws",
       [](const std::wstring&, const std::wstring&, bool, const PairingWithdrawal&) -> bool {
         throw std::runtime_error("no window");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedUser user;
    PairingQuestions questions(c.confirm, user.Answers());
    questions.Ask(5, AddressOf(5), Question(L"Desk"));
    ASSERT_TRUE(WaitUntil([&] { return !user.Heard().empty(); }));
    EXPECT_EQ(user.Heard(), (std::map<std::uint64_t, bool>{{5, false}}));
  }
}

TEST(PairingWithdrawalTest, ANotifyRunsOnceAtWithdrawalOrAtOnceAndNeverAfterItsSubscription) {
  int calls = 0;
  PairingWithdrawal withdrawal;
  {
    const auto subscription = withdrawal.Subscribe([&] { ++calls; });
  }
  withdrawal.Withdraw();
  EXPECT_EQ(calls, 0) << "the subscription had ended";
  EXPECT_TRUE(withdrawal.Withdrawn());
  {
    const auto subscription = withdrawal.Subscribe([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "withdrawn already: at once";
  }
  withdrawal.Withdraw();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace Quillbay::Components
