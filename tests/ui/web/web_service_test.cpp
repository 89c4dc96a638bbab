#include "ui/web/web_service.h"

#include <gtest/gtest.h>

#include "tests/network/support/captured_log.h"

namespace Quillbay::UI {
namespace {

constexpr char kNotConfigured[] =
    "[HTTPS][INFO] web services are not configured; nothing is posted";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(WebServiceTest, UrlIsHttpsTheHostAndThePath) {
  const WebService web(
      {L"service.example:8443", L"https://service.example/clipboard/", L"help@example"});
  EXPECT_TRUE(web.Configured());
  EXPECT_EQ(web.Url(kFirstLaunchPath),
            L"https://service.example:8443/api/quillbay/clipboard/first-launch");
  EXPECT_EQ(web.Website(), L"https://service.example/clipboard/");
  EXPECT_EQ(web.SupportAddress(), L"help@example");
}

TEST(WebServiceTest, WithoutAHostNoUrlIsGivenAndTheLogSaysSoOnce) {
  Network::Testing::CapturedLog log;
  const WebService web({});
  const WebService copy = web;
  EXPECT_FALSE(web.Configured());
  EXPECT_EQ(web.Url(kSyncSuccessPath), std::nullopt);
  EXPECT_EQ(copy.Url(kPairingSuccessPath), std::nullopt);
  EXPECT_EQ(web.Url(kFirstLaunchPath), std::nullopt);
  EXPECT_EQ(Count(log.Text(), kNotConfigured), 1u);
}

}  // namespace
}  // namespace Quillbay::UI
