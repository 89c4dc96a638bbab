// Discovery as a whole on a real link: two discovery peers (tests/network/tools/
// discovery_peer.cpp) in two network namespaces joined by a veth pair publish, find and
// resolve each other, probe each other's session port over the link-local address, and see
// the other go when it stops. Needs root; skips otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/network/support/netns_link.h"

namespace Quillbay::Testing {
namespace {

using std::chrono::seconds;

// Publishing takes about 1.3 s, a resolve and a probe well under one; the limits only guard
// against a hang.
constexpr auto kFindLimit = seconds(30);
constexpr auto kGoodbyeLimit = seconds(15);

std::vector<std::string> Peer(const NetnsLink& link, int side, const std::string& id,
                              const std::string& name, const std::string& port) {
  return {
      "ip", "netns",  "exec", link.Namespace(side), QUILLBAY_DISCOVERY_PEER, "--id", id, "--name",
      name, "--port", port};
}

auto ReachableDevice(const std::string& id, const std::string& name) {
  const std::string prefix =
      "device id=" + id + " name=" + name + " os=4 w=1920 h=1080 reachable=1";
  return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
}

std::string EndpointOf(const std::string& line) {
  const std::size_t at = line.find(" endpoint=");
  return at == std::string::npos ? std::string() : line.substr(at + 10);
}

class DiscoveryNamespaceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!link.Ready()) GTEST_SKIP() << "no namespace link: " << link.Error();
  }
  NetnsLink link;
};

TEST_F(DiscoveryNamespaceTest, TwoPeersFindAndProbeEachOtherAndSeeTheOtherGo) {
  ChildProcess alpha(Peer(link, 0, "alpha-id", "Alpha desk", "15040"));
  ChildProcess beta(Peer(link, 1, "beta-id", "Beta desk", "15041"));

  const std::string alphaSeesBeta =
      alpha.WaitForLine(ReachableDevice("beta-id", "Beta desk"), kFindLimit);
  ASSERT_FALSE(alphaSeesBeta.empty()) << alpha.Transcript();
  const std::string betaSeesAlpha =
      beta.WaitForLine(ReachableDevice("alpha-id", "Alpha desk"), kFindLimit);
  ASSERT_FALSE(betaSeesAlpha.empty()) << beta.Transcript();

  // The answering endpoint is the peer's link-local address, scoped to the veth interface.
  EXPECT_EQ(EndpointOf(alphaSeesBeta).rfind("[fe80:", 0), 0u) << alphaSeesBeta;
  EXPECT_NE(EndpointOf(alphaSeesBeta).find("%"), std::string::npos) << alphaSeesBeta;
  EXPECT_NE(EndpointOf(alphaSeesBeta).find("]:15041"), std::string::npos) << alphaSeesBeta;
  EXPECT_NE(EndpointOf(betaSeesAlpha).find("]:15040"), std::string::npos) << betaSeesAlpha;

  beta.SendLine("quit");
  EXPECT_EQ(beta.Finish(kGoodbyeLimit), 0) << beta.Transcript();
  EXPECT_FALSE(
      alpha
          .WaitForLine([](const std::string& line) { return line == "devices n=0"; }, kGoodbyeLimit)
          .empty())
      << alpha.Transcript();
}

}  // namespace
}  // namespace Quillbay::Testing
