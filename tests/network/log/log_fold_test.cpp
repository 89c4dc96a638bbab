#include "network/log/log_fold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// One step of a script: at `ms` on the fold's clock, a line of form "a" or "b" (its message
// "a@ms"), 'F' to ask for the due counts, or 'D' to destroy the fold.
struct Step {
  std::int64_t ms;
  char what;
  LogLevel level = kLogInfo;
};

// `count` lines of `form`, `everyMs` apart from `fromMs` on.
std::vector<Step> Burst(char form, std::int64_t fromMs, std::int64_t everyMs, int count) {
  std::vector<Step> steps;
  for (int n = 0; n < count; ++n) steps.push_back({fromMs + n * everyMs, form});
  return steps;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const std::vector<Step>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What a fold wrote for the script, a line each: its level's letter, a space, the message.
std::vector<std::string> RunScript(const std::vector<Step>& steps) {
  std::vector<std::string> out;
  SteadyTime now;
  auto fold = std::make_unique<LogFold>(
      [&](const std::string& message, LogLevel level) {
        out.push_back(std::string(1, "IWE"[level]) + " " + message);
      },
      [&] { return now; });
  for (const Step& step : steps) {
    now = SteadyTime(std::chrono::milliseconds(step.ms));
    if (step.what == 'F') {
      fold->WriteDueCounts();
    } else if (step.what == 'D') {
      fold.reset();
    } else {
      const std::string form(1, step.what);
      fold->Log(form, form + "@" + std::to_string(step.ms), step.level);
    }
  }
  return out;
}

TEST(LogFoldTest, RepeatedLinesFoldIntoOneCountAMinute) {
  struct Case {
    std::vector<Step> steps;
    std::vector<std::string> out;
    const char* why;
  };
  // 2,000 items a minute for eight minutes, then quiet: a line and a count a minute.
  std::vector<std::string> soak;
  for (int minute = 0; minute < 8; ++minute) {
    soak.push_back("I a@" + std::to_string(minute * 60'000));
    soak.push_back("I a repeated=1999 seconds=60");
  }
  const Case cases[] = {
      {{{0, 'a'}, {0, 'D'}}, {"I a@0"}, "a lone line goes out as it is"},
      {{{0, 'a'}, {60'000, 'a'}, {125'000, 'a'}, {125'000, 'D'}},
       {"I a@0", "I a@60000", "I a@125000"},
       "lines a minute apart all go out"},
      {Join({Burst('a', 0, 500, 121), {{61'000, 'a'}, {61'000, 'D'}}}),
       {"I a@0", "I a repeated=119 seconds=60", "I a@60000", "I a repeated=1 seconds=1"},
       "a flood: its first line, then the count of its minute before the next minute's first"},
      {{{0, 'a'}, {1'000, 'b'}, {2'000, 'a'}, {3'000, 'b'}, {4'000, 'b'}, {4'000, 'D'}},
       {"I a@0", "I b@1000", "I a repeated=1 seconds=2", "I b repeated=2 seconds=3"},
       "two forms fold apart"},
      {{{0, 'a'}, {10'000, 'a'}, {59'999, 'F'}, {60'000, 'F'}, {61'000, 'a'}, {62'000, 'D'}},
       {"I a@0", "I a repeated=1 seconds=10", "I a@61000"},
       "a form gone quiet: its count goes out once asked after its minute, not before"},
      {{{0, 'a'}, {60'000, 'F'}, {60'000, 'D'}}, {"I a@0"}, "no count without repeats"},
      {{{0, 'a'}, {300, 'a', kLogError}, {600, 'a', kLogWarning}, {600, 'D'}},
       {"I a@0", "E a repeated=2 seconds=1"},
       "a count has the highest level it folded"},
      {Join({Burst('a', 0, 30, 16'000), {{480'000, 'F'}}}), soak,
       "2,000 a minute for eight minutes: sixteen lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RunScript(c.steps), c.out);
  }
}

// The front end asks the folds on every line it logs, so a count goes out about a minute
// after its first line even when its own form is never logged again.
TEST(LogFoldTest, AnyLineLoggedAfterTheMinuteWritesTheCount) {
  std::atomic<std::int64_t> ms = 0;
  std::mutex mutex;
  std::vector<std::string> out;
  LogFold fold(
      [&](const std::string& message, LogLevel) {
        std::lock_guard lock(mutex);
        out.push_back(message);
      },
      [&] { return SteadyTime(std::chrono::milliseconds(ms.load())); });
  fold.Log("a", "a first");
  fold.Log("a", "a second");
  ms = 60'000;
  EXPECT_TRUE(Testing::WaitUntil([&] {
    Log("Test", "another line");
    std::lock_guard lock(mutex);
    return out.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(out, (std::vector<std::string>{"a first", "a repeated=1 seconds=0"}));
}

}  // namespace
}  // namespace Quillbay::Network
