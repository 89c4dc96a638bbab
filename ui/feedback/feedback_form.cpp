#include "ui/feedback/feedback_form.h"

#include <cwctype>
#include <utility>

#include "network/base/text_encoding.h"
#include "network/log/log.h"
#include "ui/feedback/feedback_answer.h"
#include "ui/guid/guid_text.h"
#include "ui/web/json_text.h"

namespace Quillbay::UI {
namespace {

constexpr char kTag[] = "Feedback";
constexpr wchar_t kMessageRule[] = L"Please enter a message of up to 4,000 characters.";
constexpr wchar_t kEmailRule[] = L"Please check your email address, or leave it blank.";
constexpr wchar_t kNotPrepared[] = L"Your message could not be prepared. Please try again.";
constexpr wchar_t kSending[] = L"Sending your message...";
constexpr wchar_t kNotAvailable[] = L"Sending feedback is not available in this build.";
constexpr wchar_t kTransportFailure[] =
    L"We could not confirm delivery. Your message is still here; please try again.";

bool IsSpace(wchar_t c) { return std::iswspace(static_cast<std::wint_t>(c)) != 0; }

}  // namespace

std::wstring TrimWhitespace(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::wstring FeedbackCounterText(const std::wstring& rawMessage) {
  return std::to_wstring(Utf16Length(rawMessage)) + L" / 4,000";
}

std::uint32_t FeedbackCounterColour(const std::wstring& rawMessage) {
  return Utf16Length(rawMessage) > kFeedbackMaxMessageUnits ? kFeedbackRed : kFeedbackCounter;
}

std::string FeedbackBody(const std::string& message, const std::string& email) {
  return R"({"product":"clipboard","kind":"feedback","message":")" + EscapeJsonString(message) +
         R"(","email":")" + EscapeJsonString(email) + R"(","website":""})";
}

std::string WithSubmissionId(const std::string& body, const std::wstring& id) {
  if (id.empty()) return body;
  return body.substr(0, body.size() - 1) + R"(,"id":")" + EscapeJsonString(WideToUtf8(id)) +
         R"("})";
}

std::wstring NewSubmissionId() {
  std::wstring guid;
  if (NewGuidText(guid) != GuidTextResult::kOk) return {};
  std::wstring id = guid.substr(1, guid.size() - 2);
  for (wchar_t& c : id) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
  return id;
}

FeedbackForm::FeedbackForm(std::wstring support, IdSource idSource, bool available)
    : supportAddress(std::move(support)), newId(std::move(idSource)), sendingAvailable(available) {
  Reset();
}

void FeedbackForm::Reset() {
  submitting = false;
  received = false;
  Edited();
  status = sendingAvailable ? FeedbackStatus{} : FeedbackStatus{kNotAvailable, kFeedbackNeutral};
}

void FeedbackForm::Edited() {
  submissionId.clear();
  lastBody.clear();
}

bool FeedbackForm::SendEnabled(const std::wstring& rawMessage) const {
  return sendingAvailable && !submitting && !received && !TrimWhitespace(rawMessage).empty() &&
         Utf16Length(rawMessage) <= kFeedbackMaxMessageUnits;
}

std::optional<std::string> FeedbackForm::Submit(const std::wstring& rawMessage,
                                                const std::wstring& rawEmail) {
  if (!sendingAvailable || submitting || received) return std::nullopt;
  const std::wstring message = TrimWhitespace(rawMessage);
  const std::wstring email = TrimWhitespace(rawEmail);
  // The limit is on the raw text: it is what the counter shows.
  if (message.empty() || Utf16Length(rawMessage) > kFeedbackMaxMessageUnits) {
    status = {kMessageRule, kFeedbackRed};
    return std::nullopt;
  }
  if (!email.empty() &&
      (Utf16Length(email) >= kFeedbackEmailTooLongUnits || email.find(L'@') == std::wstring::npos ||
       email.find(L'.') == std::wstring::npos)) {
    status = {kEmailRule, kFeedbackRed};
    return std::nullopt;
  }
  const std::string messageUtf8 = WideToUtf8(message);
  if (messageUtf8.empty()) {
    status = {kNotPrepared, kFeedbackRed};
    return std::nullopt;
  }
  // An e-mail that does not convert is sent empty: the message still reaches the service.
  const std::string body = FeedbackBody(messageUtf8, WideToUtf8(email));
  if (submissionId.empty() || body != lastBody) {
    submissionId = newId ? newId() : std::wstring();
    lastBody = body;
  }
  submitting = true;
  status = {kSending, kFeedbackNeutral};
  Network::Log(kTag, "submission started");
  return WithSubmissionId(body, submissionId);
}

bool FeedbackForm::Finish(const HttpJsonResponse& response) {
  if (!submitting) return false;
  submitting = false;
  const bool delivered = response.error.empty() && response.status >= 200 &&
                         response.status <= 299 && IsJsonTrue(response.body, "received");
  if (delivered) {
    received = true;
    const std::wstring reference = Utf8ToWide(ExtractJsonString(response.body, "id"));
    status = {reference.empty() ? L"Message received. Thank you."
                                : L"Message received. Thank you. Reference: " + reference,
              kFeedbackGreen};
    Network::Log(kTag, "submission received");
    return true;
  }
  const std::string code = ExtractJsonString(response.body, "error");
  // The service holds another text under this id: the next send must be a new submission.
  if (code == "submission_conflict") Edited();
  Fail(response.status,
       response.error.empty() ? FeedbackErrorText(code, supportAddress) : kTransportFailure);
  return true;
}

void FeedbackForm::SubmissionNotStarted() {
  if (!submitting) return;
  submitting = false;
  Fail(0, kTransportFailure);
}

void FeedbackForm::Fail(std::uint32_t httpStatus, std::wstring text) {
  status = {std::move(text), kFeedbackRed};
  Network::Log(kTag, "submission failed httpStatus=" + std::to_string(httpStatus),
               Network::kLogError);
}

}  // namespace Quillbay::UI
