#pragma once
// The Feedback form's rules, apart from its window: what may be sent, the JSON body, the
// submission id that lets the service recognise a retry of the same text, and what the
// service's answer means for the form. The dialog reads its two boxes, asks this model, and
// shows what it says. UI thread only. Lengths count UTF-16 units, as the edit boxes do.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/web/http_json_client.h"

namespace Quillbay::UI {

inline constexpr std::size_t kFeedbackMaxMessageUnits = 4000;
inline constexpr std::size_t kFeedbackEmailTooLongUnits = 255;  // 254 is the longest accepted.

// Colours of the status line and the counter (COLORREF, 0x00BBGGRR).
inline constexpr std::uint32_t kFeedbackNeutral = 0xAAAAAA;
inline constexpr std::uint32_t kFeedbackRed = 0x5C5CF0;
inline constexpr std::uint32_t kFeedbackGreen = 0x80D260;
inline constexpr std::uint32_t kFeedbackCounter = 0xB4B4B4;

// Without the white space (iswspace) at either end.
std::wstring TrimWhitespace(const std::wstring& text);

// The raw message's length in digits without separator, then " / 4,000".
std::wstring FeedbackCounterText(const std::wstring& rawMessage);
// The counter's colour: red once the raw message is over 4,000 units.
std::uint32_t FeedbackCounterColour(const std::wstring& rawMessage);

// The compact JSON body of a message and an e-mail address (both UTF-8, already trimmed):
// product, kind, message, email and an empty website, in that order, without an id.
std::string FeedbackBody(const std::string& message, const std::string& email);
// `body` with ,"id":"..." before its closing brace; `body` itself for an empty id.
std::string WithSubmissionId(const std::string& body, const std::wstring& id);

// A new id for a submission: a GUID's 36 characters in lower case, without braces; empty when
// none can be made.
std::wstring NewSubmissionId();

struct FeedbackStatus {
  std::wstring text;
  std::uint32_t colour = kFeedbackNeutral;
};

class FeedbackForm {
 public:
  using IdSource = std::function<std::wstring()>;

  // `supportAddress` ends the text of an unknown refusal; `newId` makes submission ids. Without
  // `sendingAvailable` (a build with no web service) nothing can be sent: the status says so,
  // Send is never offered, and what the user wrote stays in the boxes.
  explicit FeedbackForm(std::wstring supportAddress, IdSource newId = &NewSubmissionId,
                        bool sendingAvailable = true);

  // An empty editing form: no id, nothing sent, an empty neutral status.
  void Reset();
  // Either box changed: the next send is a new submission with a new id.
  void Edited();

  // Send is offered, where sending is available, while editing, before a confirmed delivery, for
  // a message that is not blank and at most 4,000 units long.
  bool SendEnabled(const std::wstring& rawMessage) const;

  // Checks the two boxes' texts. When they may be sent, the form is sending and the result is
  // the final body, with the id of this text (the same id as the last attempt when the body is
  // unchanged). Otherwise the status says why, and nothing is sent. Nothing while sending or
  // after a confirmed delivery.
  std::optional<std::string> Submit(const std::wstring& rawMessage, const std::wstring& rawEmail);

  // The submission's answer arrived; false when none was running (the answer is dropped).
  // Afterwards Received() tells whether it was a confirmed delivery, and the status shows it.
  bool Finish(const HttpJsonResponse& response);

  // The submission could not be started: the form goes back to editing with the transport
  // failure's text, as if the post had failed without an answer.
  void SubmissionNotStarted();

  bool Submitting() const { return submitting; }
  bool Received() const { return received; }
  const FeedbackStatus& Status() const { return status; }
  const std::wstring& SubmissionId() const { return submissionId; }

 private:
  void Fail(std::uint32_t httpStatus, std::wstring text);

  const std::wstring supportAddress;
  const IdSource newId;
  const bool sendingAvailable;
  std::wstring submissionId;  // Empty when none.
  std::string lastBody;       // The body without id for which submissionId was made.
  bool submitting = false;
  bool received = false;
  FeedbackStatus status;
};

}  // namespace Quillbay::UI
