/*
 * Picks single values out of a JSON text by searching it, and turns an error code into a sentence
 * for the user. Both readers begin at the same helper, which finds the quoted key and the colon
 * behind it, and then look at what follows. The first match in the text counts, and whatever
 * cannot be read comes back as empty or false, never as an exception for malformed text.
 */
#include "ui/feedback/feedback_answer.h"

namespace Quillbay::UI {
namespace {

// Where the value of the first "key" may begin: just after the first ':' at or after the key.
// npos when there is no such key or ':'.
std::size_t AfterColon(const std::string& json, const std::string& key) {
  // The quotes are part of the search, so that "error" is not found inside "last_error".
  const std::size_t at = json.find('"' + key + '"');
  if (at == std::string::npos) return std::string::npos;
  const std::size_t colon = json.find(':', at);
  return colon == std::string::npos ? std::string::npos : colon + 1;
}

}  // namespace

std::string ExtractJsonString(const std::string& json, const std::string& key) {
  const std::size_t from = AfterColon(json, key);
  if (from == std::string::npos || from >= json.size()) return {};
  const std::size_t open = json.find('"', from);
  if (open == std::string::npos) return {};
  std::string value;
  for (std::size_t i = open + 1; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') return value;
    if (c != '\\') {
      value += c;
      continue;
    }
    // Stepping onto the escaped character here keeps an escaped quote from ending the value: a\"b
    // is read as a"b. A backslash at the very end of the text leaves the string unclosed, hence
    // empty.
    if (++i == json.size()) break;
    switch (json[i]) {
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      default:
        value += json[i];
        break;
    }
  }
  return {};  // The text ended inside the string.
}

bool IsJsonTrue(const std::string& json, const std::string& key) {
  std::size_t at = AfterColon(json, key);
  if (at == std::string::npos) return false;
  at = json.find_first_not_of(" \t\r\n", at);
  // compare stops at the end of the text, so an answer cut off after "tru" is simply false.
  return at != std::string::npos && json.compare(at, 4, "true") == 0;
}

std::wstring FeedbackErrorText(const std::string& code, const std::wstring& supportAddress) {
  if (code == "rate_limited") {
    return L"Too many submissions. Please wait a minute and try again. Your message is still "
           L"here.";
  }
  if (code == "invalid_message") return L"Please enter a message of up to 4,000 characters.";
  if (code == "invalid_email") return L"Please check your email address, or leave it blank.";
  if (code == "too_large") return L"Your message is too long. Please shorten it and try again.";
  if (code == "submission_conflict") {
    return L"Please try sending again. Your message is still here.";
  }
  // Every code not matched above lands here; without an address the sentence must not offer
  // e-mail.
  if (supportAddress.empty()) return L"Your message could not be sent. Please try again.";
  return L"Your message could not be sent. Please try again or email " + supportAddress + L".";
}

}  // namespace Quillbay::UI
