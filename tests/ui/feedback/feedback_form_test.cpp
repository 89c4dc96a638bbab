// The Feedback form's rules without its window: what may be sent, the exact body bytes, the
// submission id across retries, and what each answer of the service shows and logs.
#include "ui/feedback/feedback_form.h"

#include <gtest/gtest.h>

#include "network/base/text_encoding.h"
#include "tests/network/support/captured_log.h"

namespace Quillbay::UI {
namespace {

using Network::Testing::CapturedLog;

// Drives FeedbackForm directly with an injected id source, so no window or network takes part.
// Each test plays the window's role: Submit returns the JSON body to post, or nothing when it
// refuses, and Finish or SubmissionNotStarted ends the sending state that Submit opened. Between
// those calls the tests read the status text, its colour, the id and whether Send is offered, and
// a CapturedLog catches what is logged. The expected sentences are spelled out here, so a change
// of wording in the form has to be made here too.
constexpr wchar_t kSupport[] = L"help@quillbay.example";
// One sentence serves both ends of the rule: a message that is empty after trimming and one above
// 4,000 units.
const std::wstring kMessageRule = L"Please enter a message of up to 4,000 characters.";
const std::wstring kEmailRule = L"Please check your email address, or leave it blank.";
// Expected whenever delivery is unknown: status 0, an answer that carries error text even at
// status 200, and a send whose thread never started.
const std::wstring kTransport =
    L"We could not confirm delivery. Your message is still here; please try again.";
// Repeats the address in kSupport, so the two must change together.
const std::wstring kGeneric =
    L"Your message could not be sent. Please try again or email help@quillbay.example.";

// Hands out "id-1", "id-2", ... so that a test can tell a kept id from a new one.
class CountingIds {
 public:
  // The lambda holds a pointer to this object, so the object must outlive the form that keeps the
  // source; declare it before the form. The count rises before it is used, so Made() equals the
  // number in the latest id.
  FeedbackForm::IdSource Source() {
    return [this] { return L"id-" + std::to_wstring(++made); };
  }
  int Made() const { return made; }

 private:
  int made = 0;
};

// A non-empty error stands for a transport failure, whatever the status says.
HttpJsonResponse Answer(std::uint32_t status, std::string body, std::wstring error = L"") {
  HttpJsonResponse response;
  response.status = status;
  response.body = std::move(body);
  response.error = std::move(error);
  return response;
}

// A code point above U+FFFF: two UTF-16 units.
std::wstring Emoji(std::size_t count) {
  std::wstring text;
  // The 2 counts UTF-16 units, not bytes: the four bytes of the literal are one surrogate pair.
  // Emoji(2000) therefore reaches the limit of 4,000 exactly.
  for (std::size_t i = 0; i < count; ++i)
    text += WideFromUtf16Le((const std::uint8_t*)"\x3D\xD8\x00\xDE", 2);
  return text;
}

// Compares the whole string, which pins the order of the keys and the absence of spaces between
// them as well as the values.
TEST(FeedbackFormTest, TheBodyIsCompactEscapedUtf8WithTheIdLast) {
  // Both ends carry white space that must be trimmed (two spaces before, tab, space and newline
  // after), while the line break inside must survive as an escape.
  const std::wstring message = L"  Line one\r\nShe said \"hi\" \\ caf\u00e9 \u65e5\u672c\t \n";
  const std::string escaped =
      "Line one\\r\\nShe said \\\"hi\\\" \\\\ caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
  struct Case {
    const wchar_t* id;
    const wchar_t* email;
    std::string body;
  };
  // An empty id leaves the "id" key out altogether, while an empty e-mail stays as an empty
  // string. The first row also shows the address losing its outer spaces.
  const Case cases[] = {
      {L"0f8fad5b-d9cb-469f-a165-70867728950e", L" me@quillbay.example ",
       R"({"product":"clipboard","kind":"feedback","message":")" + escaped +
           R"(","email":"me@quillbay.example","website":"","id":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
      {L"", L"",
       R"({"product":"clipboard","kind":"feedback","message":")" + escaped +
           R"(","email":"","website":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.id));
    const std::wstring id = c.id;
    FeedbackForm form(kSupport, [id] { return id; });
    const std::optional<std::string> body = form.Submit(message, c.email);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, c.body);
    // Submit itself opens the sending state and sets the neutral text, before anything has been
    // posted.
    EXPECT_TRUE(form.Submitting());
    EXPECT_EQ(form.Status().text, L"Sending your message...");
    EXPECT_EQ(form.Status().colour, kFeedbackNeutral);
  }
}

TEST(FeedbackFormTest, MessageAndEmailRules) {
  const std::wstring full(4000, L'a');
  // 242 letters and the 12 characters of "@example.com" make 254, the longest address accepted.
  const std::wstring at254 = std::wstring(242, L'x') + L"@example.com";
  ASSERT_EQ(at254.size(), 254u);
  struct Case {
    std::wstring message;
    std::wstring email;
    const std::wstring* refusal;  // Null: it is sent.
    const char* why;
  };
  // Emptiness is judged after trimming but length on the raw text: a space, 4,000 letters and a
  // line break are 4,003 units and are refused, though they would trim to 4,000. The address needs
  // both an '@' and a '.', in either order.
  const Case cases[] = {
      {L"hello", L"", nullptr, "a message without e-mail"},
      {L" \r\n\t \r\n", L"", &kMessageRule, "only spaces and line breaks"},
      {L"", L"", &kMessageRule, "empty"},
      {full, L"", nullptr, "exactly 4,000 characters"},
      {full + L"a", L"", &kMessageRule, "4,001 characters"},
      {L" " + full + L"\r\n", L"", &kMessageRule,
       "4,000 after trimming, but the raw text is longer"},
      {Emoji(2000), L"", nullptr, "4,000 UTF-16 units of surrogate pairs"},
      {Emoji(2000) + L"a", L"", &kMessageRule, "4,001 UTF-16 units"},
      {L"hello", L"someone@example", &kEmailRule, "an '@' without a '.'"},
      {L"hello", L"someone.example", &kEmailRule, "a '.' without an '@'"},
      {L"hello", L"first.last@example", nullptr, "both"},
      {L"hello", L"a.b@c", nullptr, "the '.' before the '@'"},
      {L"hello", at254, nullptr, "254 characters"},
      {L"hello", at254 + L"m", &kEmailRule, "255 characters"},
      {L"hello", L"  me@example.com  ", nullptr, "spaces around the address are trimmed"},
      {L"hello", L" \t ", nullptr, "an address of spaces is no address"},
      {L" \r\n", L"someone", &kMessageRule, "the message is checked first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new form for each row, because an accepted Submit leaves the form sending and it would
    // refuse the next row.
    FeedbackForm form(kSupport, [] { return L"id"; });
    const std::optional<std::string> body = form.Submit(c.message, c.email);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(body.has_value());
      EXPECT_TRUE(form.Submitting());
    } else {
      EXPECT_FALSE(body.has_value());
      // A refusal must not open the sending state, since no answer would ever come to close it.
      EXPECT_FALSE(form.Submitting());
      EXPECT_EQ(form.Status().text, *c.refusal);
      EXPECT_EQ(form.Status().colour, kFeedbackRed);
    }
  }
}

TEST(FeedbackFormTest, TextThatCannotBeUtf8) {
  const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
  FeedbackForm form(kSupport, [] { return L"id"; });
  // The refusal has to leave the form usable: the same object accepts the next Submit.
  EXPECT_FALSE(form.Submit(loneSurrogate + L"x", L"").has_value());
  EXPECT_EQ(form.Status().text, L"Your message could not be prepared. Please try again.");
  EXPECT_EQ(form.Status().colour, kFeedbackRed);
  // An address that cannot be converted is sent empty; the message still goes.
  const std::optional<std::string> body = form.Submit(L"hello", L"a.b@c" + loneSurrogate);
  ASSERT_TRUE(body.has_value());
  // The key stays in the body with an empty value, just as for an address left blank.
  EXPECT_NE(body->find(R"("email":"")"), std::string::npos) << *body;
}

// The id belongs to the text, not to the attempt. A transport failure, a 429 and a thread that did
// not start keep it; an edit notice, a conflict or a different text makes the next Submit ask the
// source for another.
TEST(FeedbackFormTest, TheIdIsKeptForARetryAndRenewedAfterAnEditOrAConflict) {
  CountingIds ids;
  FeedbackForm form(kSupport, ids.Source());
  // Each call opens a submission that must be closed before the next one, or Submit refuses. The
  // placeholder text then makes hasId fail instead of reading an empty optional.
  const auto send = [&form] {
    const std::optional<std::string> body = form.Submit(L"It works", L"");
    return body ? *body : std::string("(refused)");
  };
  // The closing quote and brace are part of the search, so "id-1" does not match "id-10" and the
  // id must be the last key.
  const auto hasId = [](const std::string& body, const char* id) {
    return body.find(std::string(R"("id":")") + id + "\"}") != std::string::npos;
  };

  EXPECT_TRUE(hasId(send(), "id-1"));
  ASSERT_TRUE(form.Finish(Answer(0, "", L"code=12029 cannot connect")));
  EXPECT_TRUE(hasId(send(), "id-1")) << "a retry after a transport failure";
  ASSERT_TRUE(form.Finish(Answer(429, R"({"error":"rate_limited"})")));
  EXPECT_TRUE(hasId(send(), "id-1")) << "a retry after a refusal";
  ASSERT_TRUE(form.Finish(Answer(500, "")));

  // The text sent next is still "It works", so the notice alone is what renews the id.
  form.Edited();
  EXPECT_TRUE(hasId(send(), "id-2")) << "after an edit";
  // Finish drops the id at once; the new one is made only at the next Submit.
  ASSERT_TRUE(form.Finish(Answer(409, R"({"received":false,"error":"submission_conflict"})")));
  EXPECT_EQ(form.SubmissionId(), L"") << "the conflict drops the id";
  EXPECT_TRUE(hasId(send(), "id-3")) << "after a conflict";
  form.SubmissionNotStarted();
  EXPECT_TRUE(hasId(send(), "id-3")) << "a retry after the thread could not start";

  // Another text without an edit notice (a form reset between) gets its own id.
  ASSERT_TRUE(form.Finish(Answer(0, "", L"timeout")));
  // The timeout kept id-3, so only the changed text can bring id-4.
  EXPECT_NE(form.Submit(L"Something else", L"")->find("id-4"), std::string::npos);
  // Seven sends drew four ids: id-1 three times, id-2 once, id-3 twice and id-4 once.
  EXPECT_EQ(ids.Made(), 4);
}

TEST(FeedbackFormTest, WhatEachAnswerShowsAndLogs) {
  struct Case {
    HttpJsonResponse response;
    bool delivered;
    std::wstring text;
    std::uint32_t colour;
    std::string logLine;
  };
  // Delivery needs a 2xx status, "received" as a JSON true and no transport error; the string
  // "true" or a 302 is not enough. A known error code picks its own sentence whatever the status,
  // as the 204 row shows, and the rest fall back to the generic one.
  const Case cases[] = {
      {Answer(200, R"({"received":true,"id":"abc"})"), true,
       L"Message received. Thank you. Reference: abc", kFeedbackGreen,
       "[Feedback][INFO] submission received"},
      {Answer(201, R"({"received": true})"), true, L"Message received. Thank you.", kFeedbackGreen,
       "[Feedback][INFO] submission received"},
      {Answer(200, R"({"received":true,"id":"r\u00e9f"})"), true,
       L"Message received. Thank you. Reference: ru00e9f", kFeedbackGreen,
       "[Feedback][INFO] submission received"},
      {Answer(200, "{}"), false, kGeneric, kFeedbackRed,
       "[Feedback][ERROR] submission failed httpStatus=200"},
      {Answer(200, R"({"received":"true"})"), false, kGeneric, kFeedbackRed,
       "[Feedback][ERROR] submission failed httpStatus=200"},
      {Answer(204, R"({"received":false,"error":"too_large"})"), false,
       L"Your message is too long. Please shorten it and try again.", kFeedbackRed,
       "[Feedback][ERROR] submission failed httpStatus=204"},
      {Answer(302, R"({"received":true})"), false, kGeneric, kFeedbackRed,
       "[Feedback][ERROR] submission failed httpStatus=302"},
      {Answer(429, R"({"error":"rate_limited"})"), false,
       L"Too many submissions. Please wait a minute and try again. Your message is still here.",
       kFeedbackRed, "[Feedback][ERROR] submission failed httpStatus=429"},
      {Answer(400, R"({"error":"invalid_email"})"), false, kEmailRule, kFeedbackRed,
       "[Feedback][ERROR] submission failed httpStatus=400"},
      {Answer(500, ""), false, kGeneric, kFeedbackRed,
       "[Feedback][ERROR] submission failed httpStatus=500"},
      {Answer(0, "", L"code=12029 A connection with the server could not be established"), false,
       kTransport, kFeedbackRed, "[Feedback][ERROR] submission failed httpStatus=0"},
      {Answer(200, R"({"received":true})", L"Submission failed"), false, kTransport, kFeedbackRed,
       "[Feedback][ERROR] submission failed httpStatus=200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response.body + " status " + std::to_string(c.response.status));
    FeedbackForm form(kSupport, [] { return L"id"; });
    ASSERT_TRUE(form.Submit(L"hello", L"").has_value());
    // Created after Submit, so it holds only what is logged from Finish on.
    CapturedLog log;
    EXPECT_TRUE(form.Finish(c.response));
    const std::string lines = log.Text();
    EXPECT_FALSE(form.Submitting());
    EXPECT_EQ(form.Received(), c.delivered);
    EXPECT_EQ(form.Status().text, c.text);
    EXPECT_EQ(form.Status().colour, c.colour);
    EXPECT_NE(lines.find(c.logLine), std::string::npos) << lines;
    EXPECT_EQ(form.SendEnabled(L"hello"), !c.delivered) << "a delivered form offers no Send";
    // Comes last because it changes the state: after a failure it is accepted and the form is
    // sending again.
    EXPECT_EQ(form.Submit(L"hello", L"").has_value(), !c.delivered);
  }
}

TEST(FeedbackFormTest, AThreadThatCannotStartGivesTheFormBack) {
  FeedbackForm form(kSupport, [] { return L"id"; });
  ASSERT_TRUE(form.Submit(L"hello", L"").has_value());
  EXPECT_FALSE(form.SendEnabled(L"hello")) << "no second send while one runs";
  CapturedLog log;
  // Has the same outcome as an answer with status 0: the transport text, the same log line, and
  // Send offered again.
  form.SubmissionNotStarted();
  const std::string lines = log.Text();
  EXPECT_FALSE(form.Submitting());
  EXPECT_TRUE(form.SendEnabled(L"hello"));
  EXPECT_EQ(form.Status().text, kTransport);
  EXPECT_EQ(form.Status().colour, kFeedbackRed);
  EXPECT_NE(lines.find("[Feedback][ERROR] submission failed httpStatus=0"), std::string::npos)
      << lines;
}

TEST(FeedbackFormTest, AnAnswerWithoutASubmissionIsDropped) {
  FeedbackForm form(kSupport, [] { return L"id"; });
  // Without an open submission Finish returns false and leaves the status alone, so even a good
  // answer cannot mark the form as received.
  EXPECT_FALSE(form.Finish(Answer(200, R"({"received":true})")));
  EXPECT_FALSE(form.Received());
  EXPECT_EQ(form.Status().text, L"");
  ASSERT_TRUE(form.Submit(L"hello", L"").has_value());
  EXPECT_FALSE(form.Submit(L"hello", L"").has_value()) << "nothing while sending";
  // Called while a send is still open: it ends the sending state and clears the id as well as the
  // status.
  form.Reset();
  EXPECT_FALSE(form.Submitting());
  EXPECT_EQ(form.SubmissionId(), L"");
  EXPECT_EQ(form.Status().colour, kFeedbackNeutral);
}

TEST(FeedbackFormTest, CounterShowsTheRawLength) {
  struct Case {
    std::wstring message;
    std::wstring text;
    std::uint32_t colour;
  };
  // Nothing is trimmed for the counter: two spaces, "hi", a space and a line break count as 7.
  // Exactly 4,000 keeps the normal colour and 4,001 turns red, the same edge at which Submit
  // refuses.
  const Case cases[] = {
      {L"", L"0 / 4,000", kFeedbackCounter},
      {L"  hi \r\n", L"7 / 4,000", kFeedbackCounter},
      {Emoji(3), L"6 / 4,000", kFeedbackCounter},
      {std::wstring(4000, L'a'), L"4000 / 4,000", kFeedbackCounter},
      {std::wstring(4001, L'a'), L"4001 / 4,000", kFeedbackRed},
  };
  // No id source is given; only SendEnabled is asked below, and nothing is submitted.
  FeedbackForm form(kSupport);
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    EXPECT_EQ(FeedbackCounterText(c.message), c.text);
    EXPECT_EQ(FeedbackCounterColour(c.message), c.colour);
  }
  // Send follows the message rule of Submit: blank after trimming or above 4,000 raw units
  // disables it.
  EXPECT_FALSE(form.SendEnabled(L" \r\n "));
  EXPECT_FALSE(form.SendEnabled(std::wstring(4001, L'a')));
  EXPECT_TRUE(form.SendEnabled(std::wstring(4000, L'a')));
}

TEST(FeedbackFormTest, SubmissionIdsAreLowerCaseGuidsWithoutBraces) {
  const std::wstring first = NewSubmissionId();
  const std::wstring second = NewSubmissionId();
  EXPECT_NE(first, second);
  // Stops here on another length, since the loop below expects the 8-4-4-4-12 layout: 32 digits
  // and 4 dashes.
  ASSERT_EQ(first.size(), 36u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    const wchar_t c = first[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(c, L'-');
    } else {
      EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')) << WideToUtf8(first);
    }
  }
}

// A build without a web service: the form says that sending is not available, never offers Send,
// refuses a send that comes anyway, and keeps what was written; the same after a reset.
TEST(FeedbackFormTest, WithoutAServiceSendingIsNotAvailableAndTheTextStays) {
  const std::wstring notAvailable = L"Sending feedback is not available in this build.";
  int idsMade = 0;
  // The last argument, false, is what marks the build as having no service.
  FeedbackForm form(
      L"", [&] { return L"id-" + std::to_wstring(++idsMade); }, false);
  // The second round repeats the checks after Edited and Reset, neither of which may clear the
  // reason or open the form.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(form.Status().text, notAvailable);
    EXPECT_EQ(form.Status().colour, kFeedbackNeutral);
    EXPECT_FALSE(form.SendEnabled(L"a message"));
    EXPECT_FALSE(form.Submit(L"a message", L"me@quillbay.example").has_value());
    EXPECT_FALSE(form.Submitting());
    EXPECT_EQ(form.Status().text, notAvailable) << "the reason stays";
    form.Edited();
    form.Reset();
  }
  // The refusal comes before the id source is asked, in both rounds.
  EXPECT_EQ(idsMade, 0) << "nothing was prepared";
  EXPECT_FALSE(form.Finish(Answer(200, R"({"received":true})"))) << "no answer is awaited";
}

}  // namespace
}  // namespace Quillbay::UI
