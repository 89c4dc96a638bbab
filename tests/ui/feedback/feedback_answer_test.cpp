#include "ui/feedback/feedback_answer.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

TEST(FeedbackAnswerTest, ExtractJsonStringReadsTheFirstValueOfTheKey) {
  struct Case {
    std::string json;
    std::string value;
    const char* why;
  };
  const Case cases[] = {
      {R"({"received":true,"id":"abc"})", "abc", "a plain value"},
      {R"({ "id" : "a b" })", "a b", "spaces around the colon"},
      {R"({"id":"x\"y\\z\/"})", "x\"y\\z/", "escaped quote, backslash and slash"},
      {R"({"id":"a\nb\rc\td"})", "a\nb\rc\td", "line breaks and a tab"},
      {R"({"id":"\u0041"})", "u0041", "a unicode escape is not decoded"},
      {R"({"id":"first","id":"second"})", "first", "the first occurrence"},
      {R"({"error":"rate_limited","id":"r1"})", "r1", "after another key"},
      {R"({"id":17,"name":"later"})", "name", "whatever quoted text follows the colon"},
      {R"({"received":true})", "", "no such key"},
      {R"({"id")", "", "no colon"},
      {R"({"id":)", "", "nothing after the colon"},
      {R"({"id":17})", "", "no opening quote"},
      {R"({"id":"abc)", "", "the text ends inside the value"},
      {R"({"id":"abc\)", "", "the text ends in an escape"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ExtractJsonString(c.json, "id"), c.value) << c.json;
  }
}

TEST(FeedbackAnswerTest, IsJsonTrueWantsTheBareWordTrue) {
  struct Case {
    std::string json;
    bool value;
    const char* why;
  };
  const Case cases[] = {
      {R"({"received":true})", true, "compact"},
      {"{\"received\" :\r\n\t true}", true, "white space and line breaks before the value"},
      {R"({"received":truer})", true, "only four bytes are read"},
      {R"({"received":false})", false, "false"},
      {R"({"received":"true"})", false, "a string"},
      {R"({"received":True})", false, "case matters"},
      {R"({"received":tru)", false, "cut short"},
      {R"({"received":   )", false, "nothing after the spaces"},
      {R"({"receivedAt":true})", false, "another key that begins alike"},
      {R"({"id":"x"})", false, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(IsJsonTrue(c.json, "received"), c.value) << c.json;
  }
}

TEST(FeedbackAnswerTest, EachRefusalCodeHasItsText) {
  struct Case {
    std::string code;
    std::wstring text;
  };
  const Case cases[] = {
      {"rate_limited",
       L"Too many submissions. Please wait a minute and try again. Your message is still here."},
      {"invalid_message", L"Please enter a message of up to 4,000 characters."},
      {"invalid_email", L"Please check your email address, or leave it blank."},
      {"too_large", L"Your message is too long. Please shorten it and try again."},
      {"submission_conflict", L"Please try sending again. Your message is still here."},
      {"", L"Your message could not be sent. Please try again or email help@quillbay.example."},
      {"server_error",
       L"Your message could not be sent. Please try again or email help@quillbay.example."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(FeedbackErrorText(c.code, L"help@quillbay.example"), c.text);
  }
  EXPECT_EQ(FeedbackErrorText("server_error", L""),
            L"Your message could not be sent. Please try again.")
      << "a build without a support address names none";
}

}  // namespace
}  // namespace Quillbay::UI
