// The platform's DNS-SD service on Windows, and discovery running on it. Under Wine the
// DnsService* functions are missing: the program must say so, run on its own layer, and not
// abort (as a static import of those functions would at the first call).
#include <gtest/gtest.h>

#include <string>

#include "network/discovery/bonjour_discovery_manager.h"
#include "network/dns_sd/dns_sd_service.h"
#include "tests/network/support/captured_log.h"
#include "tests/network/support/discovery_test_harness.h"
#include "tests/network/support/running_under_wine_win.h"

namespace Quillbay::Network {
namespace {

TEST(DnsSdServiceWinTest, UnderWineDiscoveryRunsOnTheOwnLayerAndSaysSo) {
  if (!Quillbay::Testing::RunningUnderWine())
    GTEST_SKIP() << "Windows itself may have the functions";
  Testing::CapturedLog log;
  auto listener = std::make_shared<Quillbay::Testing::RecordingListener>();
  {
    BonjourDiscoveryManager manager;
    manager.SetListener(listener);
    BonjourServiceConfig config;
    config.instanceId = "wine-discovery-test";
    manager.Start(config);
    manager.Stop();
  }
  const std::string text = log.Text();
  for (const std::string expected : {
           "[Discovery][INFO] Windows DNS-SD functions unavailable "
           "missing=DnsServiceConstructInstance; DNS-SD uses own multicast DNS layer",
           "[Discovery][INFO] Windows DNS-SD publish scheduled service=wine-discovery-test status=",
           "[Discovery][INFO] Windows DNS-SD browse scheduled query=_quillbay-clip._tcp.local",
           "[Discovery][INFO] Windows DNS-SD manager stopped\r\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n--- log:\n" << text;
  }
  ASSERT_GE(listener->CallCount(), 1u);
  EXPECT_TRUE(listener->Calls().back().empty()) << "Stop published the empty list";
}

}  // namespace
}  // namespace Quillbay::Network
