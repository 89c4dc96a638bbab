// The first-launch reporter over the registry (the real one under Wine, the host's file) with
// a scripted post: its attempts one by one (no test waits out a delay), and its thread for
// Start and Stop.
#include "ui/first_launch/first_launch_reporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <stdexcept>

#include "tests/network/support/captured_log.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/registry_test_key.h"

namespace Quillbay::UI {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Checks the retry rules by calling RunAttempt step by step, and uses the real thread of
// FirstLaunchReporter only for Start and Stop. An attempt takes the stored id or makes one, stores
// it as "id|0", posts it and, once accepted, stores "id|1"; a passing failure returns a step that
// asks for a retry after a delay in milliseconds. The fixture keeps the registry's save, counts
// loads and scripts the post, noting each body with the value stored at that moment. Its
// containers have no lock, so tests with a thread read them after Stop.
constexpr wchar_t kUrl[] = L"https://service.test/api/quillbay/clipboard/first-launch";
// Has the 4 at index 14 and the 8 at index 19 that mark a random GUID; rows further down break
// exactly these places.
constexpr char kValidId[] = "00010203-0405-4607-8809-0a0b0c0d0e0f";

// retryAfter is in seconds, while a step's delay is in milliseconds: 120 here becomes 120000
// there.
HttpJsonResponse Answer(std::uint32_t status, double retryAfter = 0) {
  return {status, "", L"", retryAfter};
}

// The lambdas from Dependencies() write into this object through its pointer, so whatever holds
// them must be gone before the fixture is. Locals of a test body meet that.
class FirstLaunchReporterTest : public testing::Test {
 protected:
  // The registry's load and save, with a post that answers from `answers` in turn (200 when
  // they run out) and records each body with the stored value at the time of the post.
  FirstLaunchDependencies Dependencies() {
    FirstLaunchDependencies deps = RegistryFirstLaunchDependencies(registry.Key());
    // The capture copies the registry's load before the assignment replaces it, so the wrapper
    // calls that one and not itself.
    deps.load = [this, load = deps.load] {
      ++loads;
      return load();
    };
    deps.post = [this](const std::wstring& url, const std::string& body, const std::atomic<bool>&) {
      EXPECT_EQ(url, kUrl);
      bodies.push_back(body);
      // Read before the answer is given, so it proves what was already stored when the request
      // went out.
      storedAtPost.push_back(Stored());
      ++posts;
      if (answers.empty()) return Answer(200);
      const HttpJsonResponse answer = answers.front();
      answers.pop_front();
      return answer;
    };
    return deps;
  }
  std::wstring Stored() const {
    // A value that is missing or not readable as text gives an empty string, which tests use for
    // "nothing stored".
    return registry.Key().ReadString(kFirstLaunchStateValue, 64).value_or(L"");
  }
  // Cuts 12 characters in front and 2 behind, so a body of 50 leaves the 36 of an id. Any other
  // shape gives an empty string, which then fails the validity checks.
  static std::string IdOf(const std::string& body) {
    const std::string prefix = "{\"eventId\":\"";
    if (!body.starts_with(prefix) || !body.ends_with("\"}")) return {};
    return body.substr(prefix.size(), body.size() - prefix.size() - 2);
  }
  // Widens character by character, which is right only for ASCII such as these ids.
  static std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
  }

  Testing::RegistryTestKey registry{L"FirstLaunch"};
  std::deque<HttpJsonResponse> answers;
  std::vector<std::string> bodies;
  std::vector<std::wstring> storedAtPost;
  // Atomic because the load also runs on the reporter's thread.
  std::atomic<int> loads{0};
  std::atomic<int> posts{0};  // The reporter's thread posts; the test waits on this alone.
  // Stays false throughout; the reporter tests cancel through Stop instead.
  std::atomic<bool> stop{false};
};

// The stored flag 1 ends the matter: one load, no post, no retry, and not even a log line.
TEST_F(FirstLaunchReporterTest, AcceptedIdEndsAfterOneLoadWithoutPostOrLog) {
  ASSERT_TRUE(SaveFirstLaunchState(registry.Key(), {kValidId, true}));
  Network::Testing::CapturedLog log;
  FirstLaunchAttempts attempts(Dependencies(), kUrl, stop);
  const FirstLaunchStep step = attempts.RunAttempt();
  EXPECT_FALSE(step.retry);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(bodies.empty());
  EXPECT_EQ(log.Text(), "");
}

// The order is the rule here: the id is in the registry with flag 0 before the post, and the flag
// turns to 1 only after the 200. A run that ends in between therefore leaves the id for the next
// start.
TEST_F(FirstLaunchReporterTest, FirstStartMakesAnIdStoresItUnacceptedPostsItAndRecordsIt) {
  Network::Testing::CapturedLog log;
  FirstLaunchAttempts attempts(Dependencies(), kUrl, stop);
  EXPECT_FALSE(attempts.RunAttempt().retry);
  ASSERT_EQ(bodies.size(), 1u);
  const std::string id = IdOf(bodies[0]);
  EXPECT_TRUE(IsValidFirstLaunchId({id, false})) << bodies[0];
  EXPECT_EQ(storedAtPost[0], Wide(id) + L"|0") << "stored before it is sent";
  EXPECT_EQ(Stored(), Wide(id) + L"|1");
  const std::string text = log.Text();
  EXPECT_NE(text.find("[Usage][INFO] sending first-launch id=" + id), std::string::npos) << text;
  EXPECT_NE(text.find("[Usage][INFO] recorded first-launch id=" + id), std::string::npos) << text;
}

TEST_F(FirstLaunchReporterTest, UnusableStoredValueIsReplacedBeforeThePost) {
  const std::wstring id = Wide(kValidId);
  // Each row breaks one rule of the stored form: text of 36 id characters, a bar and a flag of 0
  // or 1, 38 in all. For example, the id with a bar but no flag is 37 long.
  const struct {
    Components::RegistryValue value;
    const char* why;
  } kCases[] = {
      {Components::MakeRegistryDword(1), "another type"},
      {Components::MakeRegistryString(id + L"|"), "another length"},
      {Components::MakeRegistryString(id + L"#1"), "no bar at 36"},
      {Components::MakeRegistryString(id + L"|7"), "a digit other than 0 or 1"},
      {Components::MakeRegistryString(L"00010203-0405-3607-8809-0a0b0c0d0e0f|1"), "a 3 at 14"},
      {Components::MakeRegistryString(L"00010203-0405-4607-c809-0a0b0c0d0e0f|0"), "a c at 19"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    // Plants the value directly, since saving a state would write the proper form.
    registry.Plant(kFirstLaunchStateValue, c.value);
    // Cleared so that index 0 below belongs to this row and not to an earlier one.
    bodies.clear();
    storedAtPost.clear();
    FirstLaunchAttempts attempts(Dependencies(), kUrl, stop);
    EXPECT_FALSE(attempts.RunAttempt().retry);
    ASSERT_EQ(bodies.size(), 1u);
    const std::string sent = IdOf(bodies[0]);
    EXPECT_TRUE(IsValidFirstLaunchId({sent, false})) << sent;
    // These 18 characters are the first three groups of the row with a 3 at index 14: the
    // replacement must be a new id, not the planted one kept.
    EXPECT_NE(sent.substr(0, 18), "00010203-0405-3607");
    EXPECT_EQ(storedAtPost[0], Wide(sent) + L"|0");
    EXPECT_EQ(Stored(), Wide(sent) + L"|1");
  }
}

// The base delay doubles from 5 s at each failure and is cut at 300 s; a longer Retry-After wins
// for its own step only. So the 300 s after the 408 is followed by 160 s, the next doubling of 80,
// and not by 600.
TEST_F(FirstLaunchReporterTest, TransientFailuresWaitLongerEachTimeAndHonourRetryAfter) {
  Network::Testing::CapturedLog log;
  HttpJsonResponse transport;
  transport.error = L"code=12029 cannot connect";
  // Eight passing failures, one of them without any HTTP status, and then the 200 that ends the
  // loop.
  answers = {Answer(500), Answer(500), Answer(503), Answer(429, 120), Answer(408, 1000),
             Answer(502), transport,   Answer(504), Answer(200)};
  FirstLaunchAttempts attempts(Dependencies(), kUrl, stop);
  std::vector<std::int64_t> delays;
  for (FirstLaunchStep step = attempts.RunAttempt(); step.retry; step = attempts.RunAttempt()) {
    delays.push_back(step.delay);
    // Ends the loop if the attempts never stop asking for a retry.
    ASSERT_LT(delays.size(), 20u);
  }
  // 5, 10, 20; then max(120, 40); max(1000, 80) cut to 300; 160; 300 from then on.
  EXPECT_EQ(delays, (std::vector<std::int64_t>{5000, 10000, 20000, 120000, 300000, 160000, 300000,
                                               300000}));
  ASSERT_EQ(bodies.size(), 9u);
  for (const std::string& body : bodies) EXPECT_EQ(body, bodies[0]) << "one id throughout";
  EXPECT_EQ(Stored(), Wide(IdOf(bodies[0])) + L"|1");
  const std::string text = log.Text();
  EXPECT_NE(text.find("[Usage][ERROR] retry first-launch status=500 delaySeconds=5.000000"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Usage][ERROR] retry first-launch status=429 delaySeconds=120.000000"),
            std::string::npos);
  EXPECT_NE(text.find("[HTTPS][ERROR] POST failed endpoint=https://service.test:443/api/quillbay/"
                      "clipboard/first-launch status=503 error=non-success HTTP status"),
            std::string::npos);
}

// A 400 is final for this run, unlike the statuses above, but the flag stays 0 so that the next
// start tries again.
TEST_F(FirstLaunchReporterTest, RejectionEndsTheRunAndTheSameIdIsSentAtTheNextStart) {
  Network::Testing::CapturedLog log;
  answers = {Answer(400)};
  {
    // The inner scope ends the first run; the second object can know the id only from the
    // registry.
    FirstLaunchAttempts attempts(Dependencies(), kUrl, stop);
    EXPECT_FALSE(attempts.RunAttempt().retry);
  }
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(Stored(), Wide(IdOf(bodies[0])) + L"|0");
  const std::string text = log.Text();
  EXPECT_NE(text.find("POST failed endpoint=https://service.test:443/api/quillbay/clipboard/"
                      "first-launch status=400 error=non-success HTTP status"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Usage][ERROR] first-launch rejected; will retry next launch"),
            std::string::npos);

  FirstLaunchAttempts nextStart(Dependencies(), kUrl, stop);
  // The scripted answers are used up, so the fixture's post now returns 200.
  EXPECT_FALSE(nextStart.RunAttempt().retry);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1], bodies[0]);
  EXPECT_EQ(Stored(), Wide(IdOf(bodies[0])) + L"|1");
}

TEST_F(FirstLaunchReporterTest, IdChangedByAnotherInstanceDuringThePostIsSentNext) {
  Network::Testing::CapturedLog log;
  FirstLaunchDependencies deps = Dependencies();
  deps.post = [this, post = deps.post](const std::wstring& url, const std::string& body,
                                       const std::atomic<bool>& cancel) {
    // bodies is empty only during the first post, so the stored id is swapped once, after the
    // attempt saved its own and before the answer comes back.
    if (bodies.empty()) SaveFirstLaunchState(registry.Key(), {kValidId, false});
    return post(url, body, cancel);
  };
  FirstLaunchAttempts attempts(deps, kUrl, stop);
  const FirstLaunchStep step = attempts.RunAttempt();
  // The post got a 200, but the registry now holds another id. Writing "|1" for the posted id
  // would overwrite it, so the attempt asks for a retry, which then sends the id it finds.
  EXPECT_TRUE(step.retry);
  EXPECT_EQ(step.delay, 5000);
  EXPECT_EQ(Stored(), Wide(kValidId) + L"|0") << "the other instance's value is left alone";
  EXPECT_FALSE(attempts.RunAttempt().retry);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(IdOf(bodies[1]), kValidId);
  EXPECT_EQ(Stored(), Wide(kValidId) + L"|1");
  EXPECT_NE(log.Text().find("[Usage][ERROR] first-launch state changed; retry preparation in 5s"),
            std::string::npos);
}

// A registry that keeps refusing used to bring a retry and a line every 5 s for ever.
TEST_F(FirstLaunchReporterTest, RegistryThatKeepsRefusingIsRetriedLessAndLessOften) {
  Network::Testing::CapturedLog log;
  FirstLaunchDependencies refusing = Dependencies();
  // A save can fail in two ways, by throwing or by returning false. Each has its own log text, but
  // both follow the same delays.
  refusing.save = [](const FirstLaunchState&) -> bool {
    throw std::runtime_error("state open failed winError=5");
  };
  FirstLaunchDependencies declining = Dependencies();
  declining.save = [](const FirstLaunchState&) { return false; };
  for (const FirstLaunchDependencies& deps : {refusing, declining}) {
    // New for each kind of failure, so that the delay starts again at 5 s.
    FirstLaunchAttempts attempts(deps, kUrl, stop);
    std::vector<std::int64_t> delays;
    // Nine steps reach past the limit: the seventh would be 320 s and is cut to 300, and it stays
    // there.
    for (int i = 0; i < 9; ++i) {
      const FirstLaunchStep step = attempts.RunAttempt();
      ASSERT_TRUE(step.retry);
      delays.push_back(step.delay);
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{5000, 10000, 20000, 40000, 80000, 160000, 300000,
                                                 300000, 300000}));
  }
  // An id that could not be stored is never posted; otherwise the next start could not send the
  // same one.
  EXPECT_TRUE(bodies.empty());
  const std::string text = log.Text();
  EXPECT_NE(text.find("[Usage][ERROR] first-launch preparation/transport failed: state open "
                      "failed winError=5; retry in 5s"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Usage][ERROR] first-launch state save failed; retry in 300s"),
            std::string::npos);
}

TEST_F(FirstLaunchReporterTest, StopDuringALongWaitReturnsAtOnce) {
  // Asks for a wait of 300 s, so a Stop that returns within 100 ms must have interrupted it.
  answers = {Answer(429, 300)};
  FirstLaunchReporter reporter(Dependencies(), WebService({L"service.test", L"", L""}));
  reporter.Start();
  reporter.Start();  // A second start while the thread runs does nothing.
  // Stop has to meet the thread in its wait and not in the post, which the next test covers.
  ASSERT_TRUE(Testing::WaitUntil([&] { return reporter.WaitingForTesting(); }));
  const Clock::time_point start = Clock::now();
  reporter.Stop();
  EXPECT_LE(Clock::now() - start, milliseconds(100));
  EXPECT_EQ(bodies.size(), 1u);
  // Index 36 is just past the id, so this compares the bar and the flag: the id is still
  // unaccepted.
  EXPECT_EQ(Stored().substr(36), L"|0");
  reporter.Stop();  // Already stopped: nothing.
}

TEST_F(FirstLaunchReporterTest, StopDuringThePostCancelsIt) {
  // Declared before the reporter, so it outlives the thread whose post writes to it.
  std::atomic<bool> posting{false};
  FirstLaunchDependencies deps = Dependencies();
  deps.post = [&](const std::wstring&, const std::string&, const std::atomic<bool>& cancel) {
    posting = true;
    // Stands in for a request that hangs until it is cancelled. The 60 s limit only keeps the test
    // from hanging if the flag never comes.
    Testing::WaitUntil([&] { return cancel.load(); }, std::chrono::seconds(60));
    // The result of an aborted request, which must be neither logged as a failure nor retried.
    return MakeErrorResponse(kErrorOperationAborted);
  };
  Network::Testing::CapturedLog log;
  FirstLaunchReporter reporter(deps, WebService({L"service.test", L"", L""}));
  reporter.Start();
  ASSERT_TRUE(Testing::WaitUntil([&] { return posting.load(); }));
  const Clock::time_point start = Clock::now();
  reporter.Stop();
  EXPECT_LE(Clock::now() - start, milliseconds(100));
  const std::string text = log.Text();
  EXPECT_EQ(text.find("POST failed"), std::string::npos) << "a stopped post is not a failure";
  EXPECT_EQ(text.find("retry"), std::string::npos) << text;
}

TEST_F(FirstLaunchReporterTest, WithoutAServiceHostNothingRunsAndNothingIsStored) {
  Network::Testing::CapturedLog log;
  // The empty host is what turns the reporter off: Start logs one line and does not touch the
  // registry, so no id is made either.
  FirstLaunchReporter reporter(Dependencies(), WebService({}));
  reporter.Start();
  reporter.Stop();
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(bodies.empty());
  EXPECT_EQ(Stored(), L"");
  EXPECT_NE(log.Text().find("[HTTPS][INFO] web services are not configured"), std::string::npos);
}

// Stop must cope with a thread that was never started; zero loads also shows that building the
// reporter reads nothing.
TEST_F(FirstLaunchReporterTest, StopWithoutStartDoesNothing) {
  FirstLaunchReporter reporter(Dependencies(), WebService({L"service.test", L"", L""}));
  reporter.Stop();
  EXPECT_EQ(loads, 0);
}

}  // namespace
}  // namespace Quillbay::UI
