#include "ui/about/website_url.h"

#include <gtest/gtest.h>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

TEST(WebsiteUrlTest, AcceptsOnlyAWebAddressWithAHost) {
  struct Case {
    const wchar_t* url;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {L"https://quillbay.example/clipboard/", true, "the configured form"},
      {L"http://host", true, "plain http with a host"},
      {L"https://h", true, "one character after the scheme"},
      {L"https://host/a?b=c#d", true, "path, query and fragment after the host"},
      {L"", false, "empty"},
      {L"https://", false, "only the https prefix"},
      {L"http://", false, "only the http prefix"},
      {L"https:///clipboard/", false, "a slash right after the prefix: no host"},
      {L"https://?q", false, "a question mark right after the prefix"},
      {L"https://#top", false, "a hash sign right after the prefix"},
      {L"https://host/a b", false, "a space"},
      {L"https://host/a\tb", false, "a tab"},
      {L"https://host/\r", false, "a carriage return"},
      {L"https://host/\n", false, "a line feed"},
      {L"https://host/\"x", false, "a double quote"},
      {L"ftp://host/", false, "another scheme"},
      {L"HTTPS://host/", false, "the scheme is matched as written"},
      {L" https://host/", false, "text before the scheme"},
      {L"https:/host", false, "one slash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8Replacing(c.url));
    EXPECT_EQ(IsWebsiteUrl(c.url), c.ok) << c.why;
  }
}

}  // namespace
}  // namespace Quillbay::UI
