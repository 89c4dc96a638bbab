#include "ui/web/https_url.h"

#include <gtest/gtest.h>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

TEST(HttpsUrlTest, CracksHttpsUrlsWithAHostAndRefusesTheRest) {
  struct Case {
    std::wstring url;
    bool valid;
    std::wstring host;
    std::uint16_t port;
    std::wstring object;    // What the request asks for.
    std::wstring endpoint;  // How log lines name it.
  };
  const Case kCases[] = {
      {L"https://service.example/api/feedback", true, L"service.example", 443, L"/api/feedback",
       L"https://service.example:443/api/feedback"},
      {L"https://service.example:8443/a/b?x=1&y=2", true, L"service.example", 8443, L"/a/b?x=1&y=2",
       L"https://service.example:8443/a/b"},
      {L"HTTPS://localhost:9/x", true, L"localhost", 9, L"/x", L"https://localhost:9/x"},
      {L"https://service.example", true, L"service.example", 443, L"/", L""},
      {L"http://service.example/api/feedback", false, L"", 0, L"", L"<invalid>"},
      {L"https:///api/feedback", false, L"", 0, L"", L"<invalid>"},
      {L"https://", false, L"", 0, L"", L"<invalid>"},
      {L"service.example/api/feedback", false, L"", 0, L"", L"<invalid>"},
      {L"", false, L"", 0, L"", L"<invalid>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.url));
    const std::optional<HttpsUrl> url = CrackHttpsUrl(c.url);
    ASSERT_EQ(url.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(EndpointText(c.url), L"<invalid>");
      continue;
    }
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(ObjectPath(*url), c.object);
    // WinHTTP gives a URL without a path an empty path, libcurl "/": either way the request
    // asks for "/", and the log names the host and port.
    if (!c.endpoint.empty()) {
      EXPECT_EQ(EndpointText(c.url), c.endpoint);
    }
    EXPECT_TRUE(
        EndpointText(c.url).starts_with(L"https://" + c.host + L":" + std::to_wstring(c.port)));
  }
}

}  // namespace
}  // namespace Quillbay::UI
