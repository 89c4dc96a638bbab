#include "ui/web/http_json_client.h"

#include <gtest/gtest.h>

#include "network/base/text_encoding.h"
#include "tests/network/support/captured_log.h"
#include "ui/web/windows_error_text.h"

namespace Quillbay::UI {
namespace {

TEST(RetryAfterSecondsTest, LeadingPositiveNumberCutTo300ElseZero) {
  struct Case {
    std::wstring header;
    double seconds;
  };
  const Case kCases[] = {
      {L"120", 120},
      {L" 120", 120},
      {L"600", 300},
      {L"300", 300},
      {L"1.5", 1.5},
      {L"0", 0},
      {L"-5", 0},
      {L"", 0},
      {L"abc", 0},
      {L"12abc", 12},
      {L"Wed, 21 Oct 2037 07:28:00 GMT", 0},
      {L"inf", 0},
      {L"nan", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.header));
    EXPECT_EQ(RetryAfterSeconds(c.header), c.seconds);
  }
}

TEST(MakeErrorResponseTest, CodeAndItsTextWithStatusZero) {
  const HttpJsonResponse response = MakeErrorResponse(995);
  EXPECT_EQ(response.status, 0u);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(response.retryAfter, 0);
  EXPECT_EQ(response.error, L"code=995 " + WindowsErrorText(995));
  EXPECT_FALSE(WindowsErrorText(995).empty());
  EXPECT_FALSE(WindowsErrorText(995).ends_with(L"\n"));
  // A number the system has no text for.
  EXPECT_EQ(MakeErrorResponse(0x2000FFFF).error, L"code=536936447 Windows error 536936447");
}

TEST(LogPostFailureTest, SuccessLogsNothingAndAFailureOneLineWithoutTheQuery) {
  Network::Testing::CapturedLog log;
  LogPostFailure(L"https://service.example/api/x?secret=1", {204, "", L"", 0});
  LogPostFailure(L"https://service.example/api/x?secret=1", {500, "oops", L"", 0});
  LogPostFailure(L"https://service.example:8443/api/y", MakeErrorResponse(1460));
  LogPostFailure(L"ftp://service.example/api/z", {0, "", L"Invalid HTTPS URL", 0});
  const std::string text = log.Text();
  const std::string expected[] = {
      "[Quillbay Clipboard][HTTPS][ERROR] POST failed endpoint=https://service.example:443/api/x "
      "status=500 error=non-success HTTP status",
      "[Quillbay Clipboard][HTTPS][ERROR] POST failed endpoint=https://service.example:8443/api/y "
      "status=0 error=code=1460 " +
          WideToUtf8(WindowsErrorText(1460)),
      "[Quillbay Clipboard][HTTPS][ERROR] POST failed endpoint=<invalid> status=0 error=Invalid "
      "HTTPS URL",
  };
  std::size_t at = 0;
  for (const std::string& line : expected) {
    const std::size_t found = text.find(line + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << text;
    at = found + line.size();
  }
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("status=204"), std::string::npos);
}

TEST(PostJsonTest, RequestsThatCannotBeSentAreRefusedBeforeAnyNetwork) {
  const std::atomic<bool> notCancelled{false};
  EXPECT_EQ(SendJsonPost(L"", "{}", 1000).error, L"Invalid request");
  EXPECT_EQ(SendJsonPost(L"http://service.example/x", "{}", 1000).error, L"Invalid HTTPS URL");
  EXPECT_EQ(PostJsonAsync(L"", "{}", notCancelled).error, L"Invalid HTTPS URL");
  const std::atomic<bool> cancelled{true};
  const HttpJsonResponse response = PostJsonAsync(L"https://service.example/x", "{}", cancelled);
  EXPECT_EQ(response.status, 0u);
  EXPECT_EQ(response.error, L"code=995 " + WindowsErrorText(995));
}

}  // namespace
}  // namespace Quillbay::UI
