// The queue of pairing questions: one asking thread, a bounded queue, and the withdrawal of the
// question of a session that closed, whether it waits or is on the screen.
#include "components/sessions/pairing_questions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace Quillbay::Components {
namespace {

using Testing::WaitUntil;

// A user who answers when the test says so, and notes what was asked, on which threads, and
// which questions left the screen because they were withdrawn.
class ScriptedUser {
 public:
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

 private:
  std::mutex mutex;  // Guards everything below.
  std::condition_variable changed;
  std::vector<bool> answers;
  std::vector<std::wstring> asked;
  std::vector<std::wstring> left;
  std::map<std::uint64_t, bool> heard;
  std::set<std::thread::id> threads;
};

PairingQuestion Question(const std::wstring& name) { return {name, L"123 456", false}; }

TEST(PairingQuestionsTest, OneThreadAsksEachQuestionInTurnAndHandsOnItsAnswer) {
  ScriptedUser user;
  PairingQuestions questions(user.Confirmation(), user.Answers());
  EXPECT_FALSE(questions.Ask(1, Question(L"One")));
  EXPECT_FALSE(questions.Ask(2, Question(L"Two")));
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
  questions.Ask(1, Question(L"Asked"));
  questions.Ask(2, Question(L"Waiting"));
  questions.Ask(3, Question(L"Next"));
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

// While one question is on the screen, at most eight wait; each one more pushes the oldest
// waiting one out, for the caller to decline.
TEST(PairingQuestionsTest, AtMostEightWaitAndTheOldestMakesRoom) {
  ScriptedUser user;
  PairingQuestions questions(user.Confirmation(), user.Answers());
  questions.Ask(1, Question(L"On screen"));
  ASSERT_TRUE(user.WaitAsked(1));
  for (std::uint64_t session = 2; session < 2 + PairingQuestions::kMaxWaiting; ++session) {
    EXPECT_FALSE(questions.Ask(session, Question(L"Waiting"))) << session;
  }
  EXPECT_EQ(questions.Ask(10, Question(L"Ninth")), 2u);
  EXPECT_EQ(questions.Ask(11, Question(L"Tenth")), 3u);
  EXPECT_FALSE(questions.Withdraw(2)) << "pushed out, not waiting";
  EXPECT_TRUE(questions.Withdraw(4));
}

TEST(PairingQuestionsTest, StopWithdrawsTheAskedQuestionAndEndsTheThread) {
  ScriptedUser user;
  auto questions = std::make_unique<PairingQuestions>(user.Confirmation(), user.Answers());
  questions->Ask(1, Question(L"Asked"));
  questions->Ask(2, Question(L"Waiting"));
  ASSERT_TRUE(user.WaitAsked(1));
  questions->Stop();
  EXPECT_EQ(user.Left(), std::vector<std::wstring>{L"Asked"});
  EXPECT_EQ(user.Asked().size(), 1u);
  EXPECT_TRUE(user.Heard().empty());
  EXPECT_THROW(questions->Ask(3, Question(L"Late")), std::system_error);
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
    questions.Ask(5, Question(L"Desk"));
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
