// The scoped path of the probe against this machine's own link-local address: the scope goes
// into the destination and into IPV6_UNICAST_IF. Host build only: Wine refuses the Windows
// form of IPV6_UNICAST_IF.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network/probe/probe_server.h"
#include "network/probe/reachability_probe.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network {
namespace {

TEST(ReachabilityProbePosixTest, LinkLocalCandidateIsScopedToItsInterface) {
  const std::vector<LocalIpv6Interface> interfaces = ListLocalIpv6Interfaces();
  const auto linkLocal =
      std::find_if(interfaces.begin(), interfaces.end(), [](const LocalIpv6Interface& entry) {
        const std::optional<Ipv6Bytes> address =
            ParseIpv6Address(SplitScopedAddress(entry.address).host);
        return address && IsLinkLocalIpv6(*address);
      });
  if (linkLocal == interfaces.end()) GTEST_SKIP() << "no interface with a link-local address";
  const std::string host = SplitScopedAddress(linkLocal->address).host;

  const auto serve = [](SocketHandle socket) { ServeProbeOrTls(socket, "peer-a", 5.0); };
  const Testing::AnsweringListener listener(2, serve, /*anyAddress=*/true);
  const std::vector<Ipv6Endpoint> candidates = {
      {host, listener.Port(), 0, linkLocal->name},                              // By name.
      {host + "%" + std::to_string(linkLocal->index), listener.Port(), 0, ""},  // By zone.
  };
  const TcpProbeOutcome outcome = ProbeCandidates(candidates, "peer-a", 5.0, nullptr);
  ASSERT_EQ(outcome.results.size(), 2u);
  for (const TcpProbeResult& result : outcome.results) {
    SCOPED_TRACE(result.candidate.address);
    EXPECT_TRUE(result.passed) << result.error;
    EXPECT_EQ(result.candidate.interfaceIndex, linkLocal->index);
    EXPECT_EQ(result.candidate.interfaceName, linkLocal->name);
  }
}

}  // namespace
}  // namespace Quillbay::Network
