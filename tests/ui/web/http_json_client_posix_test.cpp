// The web client against an HTTPS server of the test's own on loopback, in both builds: this
// build's libcurl client in process, trusting the test authority through its options; and the
// windows build's WinHTTP client under Wine (tests/ui/tools/https_post_probe.cpp), in a private
// mount namespace whose CA bundle holds the test authority (Wine takes its roots from there).
// The Wine runs need root, Wine and the windows build; they skip otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "network/base/text_encoding.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/netns_link.h"
#include "tests/support/name_value_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/ui/support/https_test_server.h"
#include "ui/web/host_https_options.h"
#include "ui/web/http_json_client.h"

namespace Quillbay::Testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// WineClient sends the body at the end of a one-line command, so it must not contain a line break.
constexpr char kBody[] = "{\"hello\":\"world\"}";
constexpr auto kWineLimit = std::chrono::seconds(120);  // A cold Wine start; a hang guard.

// The common form in which both clients report a call, so that one set of tests can check either.
// The defaults mean that nothing was logged, no cancel was timed and the call came back.
struct PostOutcome {
  UI::HttpJsonResponse response;
  std::vector<std::string> log;     // The lines the call logged.
  long long cancelToReturnMs = -1;  // From setting the cancel flag to the call's return.
  bool returned = true;  // False: the call had not returned some seconds after the cancel.
};

// One of the two builds' clients.
class ClientUnderTest {
 public:
  // The tests hold clients through this base, so each operation here must mean the same in process
  // and through the probe.
  virtual ~ClientUnderTest() = default;
  // Why this client cannot run here; empty when it can.
  virtual std::string Unavailable() = 0;
  // The blocking post with a time-out in milliseconds; the only one of the posts here that takes
  // one.
  virtual PostOutcome Sync(const std::wstring& url, const std::string& body,
                           std::uint32_t timeoutMs) = 0;
  // The cancel flag is fixed before the call and does not change during it.
  virtual PostOutcome Async(const std::wstring& url, const std::string& body,
                            bool cancelledBefore) = 0;
  // Sets the cancel flag once `received` is true (the server has the request).
  virtual PostOutcome AsyncCancelledDuring(const std::wstring& url, const std::string& body,
                                           const std::function<bool()>& received) = 0;
  // The outcome of a call that had not returned, once it has.
  virtual PostOutcome FinishPending() { return {}; }
};

// Drops a trailing carriage return and empty lines, so CRLF and LF logs give the same list and a
// log without text gives an empty one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class HostClient final : public ClientUnderTest {
 public:
  std::string Unavailable() override { return {}; }
  PostOutcome Sync(const std::wstring& url, const std::string& body,
                   std::uint32_t timeoutMs) override {
    // Made anew for each call and read once the call is over, so the outcome carries the lines of
    // this call.
    Network::Testing::CapturedLog log;
    PostOutcome outcome;
    outcome.response = UI::PostJson(url, body, timeoutMs, options);
    outcome.log = Lines(log.Text());
    return outcome;
  }
  PostOutcome Async(const std::wstring& url, const std::string& body,
                    bool cancelledBefore) override {
    Network::Testing::CapturedLog log;
    const std::atomic<bool> cancel{cancelledBefore};
    PostOutcome outcome;
    outcome.response = UI::PostJsonAsync(url, body, cancel, options);
    outcome.log = Lines(log.Text());
    return outcome;
  }
  PostOutcome AsyncCancelledDuring(const std::wstring& url, const std::string& body,
                                   const std::function<bool()>& received) override {
    Network::Testing::CapturedLog log;
    std::atomic<bool> cancel{false};
    PostOutcome outcome;
    // Written by the posting thread and read here only after join, which orders the two; the same
    // holds for outcome.response. Neither needs a lock.
    Clock::time_point returned;
    std::thread post([&] {
      outcome.response = UI::PostJsonAsync(url, body, cancel, options);
      returned = Clock::now();
    });
    const bool arrived = WaitUntil(received);
    // Taken before the flag is set, so the measured time covers the whole reaction to the cancel.
    const Clock::time_point cancelled = Clock::now();
    // Set even if the request never arrived, because join would otherwise wait for a call nobody
    // ends. In that case cancelToReturnMs stays -1 and the test can tell.
    cancel = true;
    post.join();
    outcome.log = Lines(log.Text());
    if (arrived) {
      outcome.cancelToReturnMs =
          std::chrono::duration_cast<milliseconds>(returned - cancelled).count();
    }
    return outcome;
  }

 private:
  const UI::HostHttpsOptions options{HttpsTestServer::AuthorityFile()};
};

// The windows build's client under Wine: one probe process for the whole suite.
class WineClient final : public ClientUnderTest {
 public:
  // The probe is ended first, then the wineserver of this prefix. The folder holding the prefix is
  // a member and goes only after this body, so the prefix is still there for the command.
  ~WineClient() override {
    if (probe) probe->Finish(kWineLimit);
    if (!prefix.empty()) RunCommand("WINEPREFIX=" + prefix + " wineserver -k 2>/dev/null");
  }
  std::string Unavailable() override {
    // The set-up runs once. Later calls return the stored reason, or the empty string once the
    // probe is running, so a failed set-up is not tried again for each test.
    if (!problem.empty() || probe) return problem;
    if (geteuid() != 0) return problem = "needs root for a private mount namespace";
    const std::filesystem::path windowsBuild = QUILLBAY_WINDOWS_BUILD;
    const std::filesystem::path program = windowsBuild / "https_post_probe.exe";
    if (!std::filesystem::exists(program))
      return problem = "the windows build has no " + program.string();
    if (!RunCommand("command -v wine >/dev/null && command -v unshare >/dev/null")) {
      return problem = "wine or unshare is not installed";
    }
    // A prefix of this suite's own, copied from the windows tests' when there is one.
    prefix = (folder / "prefix").string();
    const std::filesystem::path made = windowsBuild / "wineprefix";
    // The ready-made prefix is used only if it has its marker file and the copy succeeds.
    // Otherwise wineboot makes one in the same place, with 120 seconds to do it, and only the
    // failure of both ends the set-up.
    if (!(std::filesystem::exists(made / ".quillbay-ready") &&
          RunCommand("cp -a '" + made.string() + "' '" + prefix + "'")) &&
        !RunCommand("WINEPREFIX=" + prefix +
                    " WINEDEBUG=-all timeout 120 wineboot -i >/dev/null 2>&1")) {
      return problem = "no Wine prefix could be made";
    }
    // The wineserver starts inside the namespace with the probe, so the whole Wine side sees
    // the bundle with the test authority; the machine's own bundle is never touched.
    const std::string script = "mount --bind '" + HttpsTestServer::BundleWithAuthority().string() +
                               "' /etc/ssl/certs/ca-certificates.crt && exec env WINEPREFIX='" +
                               prefix + "' WINEDEBUG=-all LC_ALL=C.UTF-8 wine '" +
                               program.string() + "'";
    // Private propagation keeps the bind mount from reaching the rest of the machine. The script
    // joins its steps with &&, so if the mount fails Wine is not started and no "ready" line
    // comes; exec makes the shell give way to Wine instead of staying as its parent.
    probe = std::make_unique<ChildProcess>(
        std::vector<std::string>{"unshare", "-m", "--propagation", "private", "sh", "-c", script});
    // Commands may be sent only after this line. On failure the transcript becomes part of the
    // skip reason, which is where the probe's own messages can be seen.
    if (probe->WaitForLine([](const std::string& l) { return l == "ready"; }, kWineLimit).empty()) {
      problem = "the probe did not start under Wine: " + probe->Transcript();
    }
    return problem;
  }
  PostOutcome Sync(const std::wstring& url, const std::string& body,
                   std::uint32_t timeoutMs) override {
    // The fields are separated by spaces, with the body last: command word, time-out (absent in
    // the other commands), URL, body.
    return Run("sync " + std::to_string(timeoutMs) + " " + WideToUtf8(url) + " " + body);
  }
  PostOutcome Async(const std::wstring& url, const std::string& body,
                    bool cancelledBefore) override {
    return Run(std::string(cancelledBefore ? "cancelled " : "async ") + WideToUtf8(url) + " " +
               body);
  }
  PostOutcome AsyncCancelledDuring(const std::wstring& url, const std::string& body,
                                   const std::function<bool()>& received) override {
    // Marks where this call's output begins. Lines from earlier calls, with their own "started"
    // and "done", lie before it and are skipped.
    const std::size_t from = probe->Lines().size();
    probe->SendLine("async-cancel " + WideToUtf8(url) + " " + body);
    Next(from, "started");
    // The result is not used: the cancel is sent in either case, and the test itself checks that
    // the server had the request.
    WaitUntil(received);
    probe->SendLine("cancel");
    // A much shorter wait than kWineLimit, because a call that does not return is an expected
    // outcome here. Its start is kept in pendingFrom so that FinishPending can collect the answer
    // later.
    if (Next(from, "done", std::chrono::seconds(10)).empty()) {
      pendingFrom = from;
      PostOutcome outcome;
      outcome.returned = false;
      return outcome;
    }
    return Collect(from);
  }
  // Valid only after an outcome with returned false. With nothing pending, from would be npos, no
  // line index could reach it, and Collect would wait out the whole limit.
  PostOutcome FinishPending() override {
    const std::size_t from = pendingFrom;
    pendingFrom = std::string::npos;
    return Collect(from);
  }

 private:
  // Sends one command and waits for its whole answer, so commands sent this way are never under
  // way two at a time.
  PostOutcome Run(const std::string& command) {
    if (pendingFrom != std::string::npos) FinishPending();  // Never read a late answer as ours.
    const std::size_t from = probe->Lines().size();
    probe->SendLine(command);
    return Collect(from);
  }
  std::string Next(std::size_t from, const std::string& wanted,
                   std::chrono::milliseconds limit = kWineLimit) {
    // Counts the lines offered to the predicate, so those before from are passed over. This relies
    // on WaitForLine offering each line once, in order, starting with the first one the probe ever
    // wrote. An empty result means that the line did not come within the limit.
    std::size_t index = 0;
    return probe->WaitForLine(
        [&](const std::string& line) { return index++ >= from && line == wanted; }, limit);
  }
  PostOutcome Collect(std::size_t from) {
    PostOutcome outcome;
    // "done" closes an answer, so once it is there all lines of the call can be read. Without it
    // the transcript is returned as the error text, and a test comparing status or error shows it.
    if (Next(from, "done").empty()) {
      outcome.response.error = L"the probe did not answer: " + Utf8ToWide(probe->Transcript());
      return outcome;
    }
    std::string text;
    for (std::size_t i = from; i < probe->Lines().size(); ++i) {
      const std::string& line = probe->Lines()[i];
      // Log lines are taken out first because there can be several with the same name, and the map
      // built below keeps one value for a name. The four characters removed are "log=".
      if (line.rfind("log=", 0) == 0) {
        outcome.log.push_back(line.substr(4));
      } else {
        text += line + "\n";
      }
    }
    const std::map<std::string, std::string> values = NameValueLines(text);
    // These four must be in each finished answer: at() throws if one is missing, which fails the
    // test instead of passing off a default as the result.
    outcome.response.status = static_cast<std::uint32_t>(std::stoul(values.at("status")));
    outcome.response.error = Utf8ToWide(values.at("error"));
    outcome.response.retryAfter = std::stod(values.at("retryAfter"));
    outcome.response.body = values.at("body");
    // Optional, unlike the values above; without it the field keeps its -1.
    if (values.contains("cancelToReturnMs")) {
      outcome.cancelToReturnMs = std::stoll(values.at("cancelToReturnMs"));
    }
    return outcome;
  }

  // Declared first and so destroyed last, after the probe that runs from the prefix inside it.
  TempFolder folder;
  std::string prefix;
  std::string problem;
  std::unique_ptr<ChildProcess> probe;
  std::size_t pendingFrom = std::string::npos;  // Where a call that had not returned began.
};

// Makes the server take the request and then stay silent, which keeps the client waiting for as
// long as a test needs.
TestHttpResponse NeverAnswering() {
  TestHttpResponse response;
  response.neverAnswer = true;
  return response;
}

enum class Build { kHost, kWindows };

// Both clients are made on first use and shared by all tests, so Wine is started once for the
// suite. Creating the WineClient object starts nothing yet; Unavailable does that.
ClientUnderTest& Client(Build build) {
  static HostClient host;
  static WineClient* wine = new WineClient;  // Ended by the environment below, before exit.
  return build == Build::kHost ? static_cast<ClientUnderTest&>(host) : *wine;
}

class HttpJsonClientTest : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    // For the Windows parameter the first test to get here pays for the start of Wine; the others
    // reuse the probe or skip with the same reason.
    const std::string unavailable = client.Unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  }

  static HttpsTestServer::Responder Answer(TestHttpResponse response) {
    // Captures the response by value, since the server calls the responder long after this
    // function has returned. Each request gets the same answer.
    return [response](const TestHttpRequest&) { return response; };
  }
  // Returns the first matching line, or an empty string if there is none; the checks on its ending
  // or content then fail and print it.
  static std::string FailureLine(const PostOutcome& outcome) {
    for (const std::string& line : outcome.log) {
      if (line.find("POST failed") != std::string::npos) return line;
    }
    return {};
  }

  ClientUnderTest& client = Client(GetParam());
};

TEST_P(HttpJsonClientTest, OkAnswerGivesStatusAndBodyAndTheRequestIsAJsonPost) {
  HttpsTestServer server(Answer({200, {}, "{\"received\":true}"}));
  ASSERT_EQ(server.Error(), "");
  const PostOutcome outcome = client.Sync(server.Url("/api/feedback"), kBody, 20000);
  EXPECT_EQ(outcome.response.status, 200u);
  EXPECT_EQ(outcome.response.body, "{\"received\":true}");
  EXPECT_EQ(outcome.response.error, L"");
  EXPECT_EQ(outcome.response.retryAfter, 0);
  // The streamed text is evaluated only when the check fails, that is when the log has a line, so
  // front() is not called on an empty list.
  EXPECT_TRUE(outcome.log.empty()) << outcome.log.front();

  const std::vector<TestHttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/feedback");
  EXPECT_EQ(requests[0].body, kBody);
  // The header names are looked up in lower case. at() throws for a missing one, so an absent
  // header fails the test as well as a wrong value.
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "Quillbay Clipboard");
  EXPECT_FALSE(requests[0].headers.contains("cookie"));
}

TEST_P(HttpJsonClientTest, NotFoundKeepsItsBodyAndLogsTheEndpointWithoutTheQuery) {
  HttpsTestServer server(Answer({404, {}, "{\"error\":\"not_found\"}"}));
  ASSERT_EQ(server.Error(), "");
  const PostOutcome outcome = client.Sync(server.Url("/api/feedback?token=secret"), kBody, 20000);
  EXPECT_EQ(outcome.response.status, 404u);
  EXPECT_EQ(outcome.response.body, "{\"error\":\"not_found\"}");
  // An HTTP error status is an answer, not a failed exchange: the error text stays empty and only
  // the log speaks of an error.
  EXPECT_EQ(outcome.response.error, L"");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/api/feedback?token=secret") << "the query is sent";
  const std::string line = FailureLine(outcome);
  const std::string expected =
      "[Quillbay Clipboard][HTTPS][ERROR] POST failed endpoint=https://localhost:" +
      std::to_string(server.Port()) + "/api/feedback status=404 error=non-success HTTP status";
  // Only the end of the line is compared, which leaves room for whatever the logger puts in front.
  // As the endpoint is followed directly by the status, a logged query would break the match.
  EXPECT_TRUE(line.ends_with(expected)) << line;
}

TEST_P(HttpJsonClientTest, NoContentLogsNothing) {
  HttpsTestServer server(Answer({204, {}, ""}));
  ASSERT_EQ(server.Error(), "");
  const PostOutcome outcome = client.Sync(server.Url(""), kBody, 20000);
  // Success is not limited to 200: a 204 with no body has to stay out of the log too.
  EXPECT_EQ(outcome.response.status, 204u);
  EXPECT_EQ(outcome.response.error, L"");
  EXPECT_TRUE(outcome.log.empty()) << outcome.log.front();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/") << "a URL without a path posts to /";
}

TEST_P(HttpJsonClientTest, LongBodyIsCutAtTheLimitWithoutError) {
  // Must stay longer than kMaxResponseBodyBytes, or nothing would be cut and the test would show
  // nothing.
  HttpsTestServer server(Answer({200, {}, std::string(70000, 'x')}));
  ASSERT_EQ(server.Error(), "");
  const PostOutcome outcome = client.Sync(server.Url("/big"), kBody, 20000);
  EXPECT_EQ(outcome.response.status, 200u);
  EXPECT_EQ(outcome.response.error, L"");
  EXPECT_EQ(outcome.response.body, std::string(UI::kMaxResponseBodyBytes, 'x'));
}

TEST_P(HttpJsonClientTest, RetryAfterIsReadByTheCancellablePostOnly) {
  struct Case {
    const char* header;  // Null: no Retry-After.
    double seconds;
  };
  // Whole seconds are taken as they are up to 300, so 120 stays 120 and 600 becomes 300. A
  // negative number, a date and a missing header all give 0, the same as an explicit zero.
  constexpr Case kCases[] = {
      {"120", 120}, {"600", 300}, {"0", 0}, {"-5", 0}, {"Wed, 21 Oct 2037 07:28:00 GMT", 0},
      {nullptr, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header != nullptr ? c.header : "no header");
    TestHttpResponse answer{503, {}, "busy"};
    if (c.header != nullptr) answer.headers.push_back({"Retry-After", c.header});
    HttpsTestServer server(Answer(answer));
    ASSERT_EQ(server.Error(), "");
    const PostOutcome outcome =
        client.Async(server.Url("/api/quillbay/clipboard/first-launch"), kBody, false);
    EXPECT_EQ(outcome.response.status, 503u);
    EXPECT_EQ(outcome.response.error, L"");
    EXPECT_EQ(outcome.response.retryAfter, c.seconds);
    EXPECT_EQ(outcome.response.body, "") << "the cancellable post reads the body and drops it";
    EXPECT_TRUE(outcome.log.empty()) << "the cancellable post does not log";
  }
  HttpsTestServer server(Answer({503, {{"Retry-After", "120"}}, "busy"}));
  // The same header that gave 120 above gives 0 here, because the blocking post leaves the field
  // alone.
  EXPECT_EQ(client.Sync(server.Url("/x"), kBody, 20000).response.retryAfter, 0);
}

TEST_P(HttpJsonClientTest, CancelDuringTheExchangeEndsItAtOnce) {
  PostOutcome outcome;
  {
    // The inner block matters: leaving it stops the server and closes its connections, which is
    // what lets a call still pending under Wine come back before FinishPending is used.
    HttpsTestServer server(Answer(NeverAnswering()));
    ASSERT_EQ(server.Error(), "");
    // The cancel is held back until the server has recorded the request, so it falls into the wait
    // for the answer and not into connecting.
    outcome = client.AsyncCancelledDuring(server.Url("/api/quillbay/clipboard/first-launch"), kBody,
                                          [&] { return server.Requests().size() == 1; });
    ASSERT_EQ(server.Requests().size(), 1u);
  }
  if (!outcome.returned) {
    // Measured under Wine 8: closing a request whose receive is pending does not end it; the
    // handle's closing notification, which the client waits for before its frame may go, comes
    // only when the server closes the connection. Windows cancels the pending receive at once.
    outcome = client.FinishPending();
    // Even the late return has to report the cancel. A failure recorded here still counts,
    // although the test goes on to skip the time check.
    EXPECT_TRUE(outcome.response.error.starts_with(L"code=995 "))
        << WideToUtf8(outcome.response.error);
    GTEST_SKIP() << "Wine's WinHTTP ends a cancelled receive only when the server closes the "
                    "connection: the call returned "
                 << outcome.cancelToReturnMs
                 << " ms after the cancel, when the test server stopped (10 s later)";
  }
  EXPECT_EQ(outcome.response.status, 0u);
  EXPECT_TRUE(outcome.response.error.starts_with(L"code=995 "))
      << WideToUtf8(outcome.response.error);
  // Has to come before the upper bound: the -1 of an untimed call would pass the check for at most
  // 100 ms.
  ASSERT_GE(outcome.cancelToReturnMs, 0) << "the server never had the request";
  EXPECT_LE(outcome.cancelToReturnMs, 100);
}

TEST_P(HttpJsonClientTest, CancelledBeforeTheCallTouchesNoNetwork) {
  HttpsTestServer server(Answer({200, {}, "{}"}));
  ASSERT_EQ(server.Error(), "");
  const PostOutcome outcome = client.Async(server.Url("/x"), kBody, true);
  EXPECT_EQ(outcome.response.status, 0u);
  EXPECT_TRUE(outcome.response.error.starts_with(L"code=995 "))
      << WideToUtf8(outcome.response.error);
  // The server was ready to answer with 200, so zero connections shows that the flag is looked at
  // before connecting.
  EXPECT_EQ(server.Connections(), 0u);
}

TEST_P(HttpJsonClientTest, UrlThatIsNotHttpsWithAHostIsRefusedWithoutTraffic) {
  HttpsTestServer server(Answer({200, {}, "{}"}));
  ASSERT_EQ(server.Error(), "");
  const std::string port = std::to_string(server.Port());
  // Three ways to be refused: the wrong scheme, HTTPS with an empty host, and no scheme at all.
  // The explicit std::string around the last two is needed because all elements of the braced list
  // must have one type.
  for (const std::string& url :
       {"http://localhost:" + port + "/api/feedback", std::string("https:///api/feedback"),
        std::string("localhost/x")}) {
    SCOPED_TRACE(url);
    const PostOutcome sync = client.Sync(Utf8ToWide(url), kBody, 20000);
    EXPECT_EQ(sync.response.status, 0u);
    EXPECT_EQ(sync.response.error, L"Invalid HTTPS URL");
    // The log shows a fixed placeholder, so the text of a URL that could not be used does not end
    // up there.
    EXPECT_TRUE(FailureLine(sync).ends_with(
        "POST failed endpoint=<invalid> status=0 error=Invalid HTTPS URL"))
        << FailureLine(sync);
    const PostOutcome async = client.Async(Utf8ToWide(url), kBody, false);
    EXPECT_EQ(async.response.status, 0u);
    EXPECT_EQ(async.response.error, L"Invalid HTTPS URL");
  }
  // Checked once after the loop, so it covers the blocking and the cancellable post for all three
  // URLs. The first of them names the server's real port, where a connection would have been
  // counted.
  EXPECT_EQ(server.Connections(), 0u);
}

TEST_P(HttpJsonClientTest, ServerOfferingOnlyTls10And11IsRefused) {
  // The limits are TLS protocol numbers: 0x0301 is TLS 1.0, 0x0302 is TLS 1.1 and 0x0303, used for
  // the second server, is TLS 1.2.
  HttpsTestServer server(Answer({200, {}, "{}"}),
                         {.minimumVersion = 0x0301, .maximumVersion = 0x0302});
  ASSERT_EQ(server.Error(), "");
  const PostOutcome outcome = client.Sync(server.Url("/x"), kBody, 20000);
  EXPECT_EQ(outcome.response.status, 0u);
  EXPECT_TRUE(outcome.response.error.starts_with(L"code=")) << WideToUtf8(outcome.response.error);
  // One connection and no completed handshake place the refusal in the TLS negotiation. It also
  // rules out a server that was never reached and a second attempt after the first.
  EXPECT_EQ(server.Connections(), 1u);
  EXPECT_EQ(server.Handshakes(), 0u) << "refused in the handshake";
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_NE(FailureLine(outcome).find(" status=0 error=code="), std::string::npos)
      << FailureLine(outcome);

  // The same server once it offers TLS 1.2 too: the version was the reason.
  HttpsTestServer newer(Answer({200, {}, "{}"}),
                        {.minimumVersion = 0x0301, .maximumVersion = 0x0303});
  ASSERT_EQ(newer.Error(), "");
  EXPECT_EQ(client.Sync(newer.Url("/x"), kBody, 20000).response.status, 200u)
      << "the old server's refusal: " << server.LastHandshakeFailure();
}

INSTANTIATE_TEST_SUITE_P(Builds, HttpJsonClientTest, testing::Values(Build::kHost, Build::kWindows),
                         [](const testing::TestParamInfo<Build>& info) {
                           // The name becomes part of each test's name, so it may hold only
                           // letters, digits and underscores, and the two must differ.
                           return info.param == Build::kHost ? "Host" : "WindowsUnderWine";
                         });

// The host client trusts what its options name and nothing else: without them, the system's
// store does not know the test authority.
TEST(HostHttpJsonClientTest, ServerOfAnUnknownAuthorityIsRefused) {
  HttpsTestServer server([](const TestHttpRequest&) { return TestHttpResponse{200, {}, "{}"}; });
  ASSERT_EQ(server.Error(), "");
  // Called without options, unlike HostClient, which passes the authority file. That is the one
  // thing that makes the same kind of server unknown here.
  const UI::HttpJsonResponse response = UI::SendJsonPost(server.Url("/x"), kBody, 20000);
  EXPECT_EQ(response.status, 0u);
  EXPECT_TRUE(response.error.starts_with(L"code=12175 ")) << WideToUtf8(response.error);
  // The certificate is judged before anything is sent, so the body does not reach a server that is
  // refused.
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HostHttpJsonClientTest, ServerThatNeverAnswersTimesOutAfterTheCallersTimeout) {
  HttpsTestServer server([](const TestHttpRequest&) { return NeverAnswering(); });
  ASSERT_EQ(server.Error(), "");
  // The authority is trusted here, so the handshake succeeds and the time-out is the only thing
  // that can end the call.
  const UI::HostHttpsOptions options{HttpsTestServer::AuthorityFile()};
  const Clock::time_point start = Clock::now();
  const UI::HttpJsonResponse response = UI::SendJsonPost(server.Url("/x"), kBody, 1000, options);
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(response.status, 0u);
  EXPECT_TRUE(response.error.starts_with(L"code=12002 ")) << WideToUtf8(response.error);
  // The lower bound shows that the client really waited its 1000 ms; together with the one
  // recorded request below, it means the time ran out while waiting for the answer.
  EXPECT_GE(elapsed, milliseconds(1000));
  EXPECT_LT(elapsed, milliseconds(5000))
      << "the time-out bounds the wait, not libcurl's own checks";
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Ends the Wine client (its probe and wineserver) before static destruction.
class WineClientEnvironment : public testing::Environment {
 public:
  // The cast is needed because Client returns the base type. If no Windows test ran, this call
  // creates the client just to delete it; with no probe and an empty prefix the destructor then
  // has nothing to end.
  void TearDown() override { delete &static_cast<WineClient&>(Client(Build::kWindows)); }
};
// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment, so it is not deleted here.
const testing::Environment* const kWineClientEnvironment =
    testing::AddGlobalTestEnvironment(new WineClientEnvironment);

}  // namespace
}  // namespace Quillbay::Testing
