#include "network/probe/reachability_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "network/probe/probe_server.h"
#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/support/loopback_sockets.h"

namespace Quillbay::Network {
namespace {

using Testing::AnsweringListener;

// Generous: loopback candidates that work answer at once, and those that fail do so at once.
constexpr double kSeconds = 5.0;

AnsweringListener::Answer ServeAs(std::string instanceId) {
  return [instanceId](SocketHandle socket) { ServeProbeOrTls(socket, instanceId, kSeconds); };
}

// A responder that reads the request and answers with whatever `respond` makes of it.
AnsweringListener::Answer AnswerWith(std::function<ProbeMessage(const ProbeMessage&)> respond) {
  return [respond](SocketHandle socket) {
    ProbeMessage request;
    if (!SetProbeSocketTimeouts(socket, kSeconds) ||
        !ReadProbeFrame(socket, kProbeRequestType, request)) {
      return;
    }
    const ProbeMessage response = respond(request);
    SendProbeBytes(socket, EncodeProbeFrame(kProbeResponseType, response.id, response.instanceId));
  };
}

Ipv6Endpoint Loopback(std::uint16_t port) { return {"::1", port, 0, ""}; }

std::string LoopbackInterfaceName() {
  const std::vector<LocalIpv6Interface> interfaces = ListLocalIpv6Interfaces();
  const auto loopback =
      std::find_if(interfaces.begin(), interfaces.end(),
                   [](const LocalIpv6Interface& entry) { return entry.address == "::1"; });
  return loopback == interfaces.end() ? std::string() : loopback->name;
}

// Which passing candidate is chosen is the business of the scripted SelectionAndStop table;
// here every candidate reports the stage it reached and why it failed.
TEST(ReachabilityProbeTest, ReportsTheStageAndErrorOfEveryCandidate) {
  const AnsweringListener first(1, ServeAs("peer-a"));
  const AnsweringListener otherInstance(1, ServeAs("peer-b"));
  const AnsweringListener answersForAnother(1, AnswerWith([](const ProbeMessage& request) {
                                              return ProbeMessage{request.id, "peer-b"};
                                            }));
  const AnsweringListener wrongNonce(1, AnswerWith([](const ProbeMessage& request) {
                                       return ProbeMessage{request.id + 1, request.instanceId};
                                     }));
  const AnsweringListener second(1, ServeAs("peer-a"));
  const std::uint16_t refused = Testing::UnusedPort();

  const std::vector<Ipv6Endpoint> candidates = {
      Loopback(first.Port()),         Loopback(refused),
      Loopback(otherInstance.Port()), Loopback(answersForAnother.Port()),
      Loopback(wrongNonce.Port()),    Loopback(second.Port()),
      {"fe80::1", 15040, 0, ""},      {"not an address", 15040, 0, ""},
  };
  const TcpProbeOutcome outcome = ProbeCandidates(candidates, "peer-a", kSeconds, nullptr);

  const std::string loopbackName = LoopbackInterfaceName();
  ASSERT_FALSE(loopbackName.empty());
  struct Expected {
    bool passed;
    const char* stage;
    std::string error;
    std::string interfaceName;
  };
  const Expected expected[] = {
      {true, "exchange", "", loopbackName},
      {false, "connect", FormatWinsockError("connect", WSAECONNREFUSED), ""},
      {false, "exchange", "invalid or missing BDPR", loopbackName},
      {false, "exchange", "invalid or missing BDPR", loopbackName},
      {false, "exchange", "invalid or missing BDPR", loopbackName},
      {true, "exchange", "", loopbackName},
      {false, "connect", "link-local scope unavailable", ""},
      {false, "connect", "invalid IPv6 endpoint", ""},
  };
  ASSERT_EQ(outcome.results.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const TcpProbeResult& result = outcome.results[i];
    EXPECT_EQ(result.candidate.address, candidates[i].address);
    EXPECT_EQ(result.candidate.port, candidates[i].port);
    EXPECT_EQ(result.candidate.interfaceIndex, 0u) << "::1 is not link-local";
    EXPECT_EQ(result.passed, expected[i].passed);
    EXPECT_EQ(result.stage, expected[i].stage);
    EXPECT_EQ(result.error, expected[i].error);
    EXPECT_EQ(result.candidate.interfaceName, expected[i].interfaceName);
  }
  ASSERT_TRUE(outcome.selected.has_value());
  EXPECT_TRUE(outcome.selected->passed);
}

// A listener whose accept queue is full drops further connection requests, so the connect
// is never answered.
TEST(ReachabilityProbeTest, UnansweredConnectTimesOut) {
  const Testing::Listener full(0);
  Testing::ScopedSocket queued = Testing::Connect(full.Port());
  ASSERT_TRUE(queued.Valid());
  const TcpProbeResult result = ProbeCandidate(Loopback(full.Port()), "peer-a", 0.2);
  EXPECT_FALSE(result.passed);
  EXPECT_EQ(result.stage, "connect");
  EXPECT_EQ(result.error, "connect timeout");
}

TEST(ReachabilityProbeTest, InstanceIdThatCannotBeSentProbesNothing) {
  int probes = 0;
  const auto count = [&](const Ipv6Endpoint&) {
    ++probes;
    return TcpProbeResult{};
  };
  const std::vector<Ipv6Endpoint> candidates = {Loopback(1)};
  EXPECT_TRUE(ProbeCandidatesWith(candidates, "", nullptr, count).results.empty());
  EXPECT_TRUE(
      ProbeCandidatesWith(candidates, std::string(257, 'q'), nullptr, count).results.empty());
  EXPECT_TRUE(ProbeCandidatesWith({}, "peer-a", nullptr, count).results.empty());
  EXPECT_EQ(probes, 0);
  EXPECT_TRUE(ProbeCandidates(candidates, "", kSeconds, nullptr).results.empty());
}

TEST(ReachabilityProbeTest, SelectionAndStop) {
  // Candidates carry their scripted outcome in the port: passed when odd, time = port / 10.
  const auto scripted = [](const Ipv6Endpoint& candidate) {
    TcpProbeResult result;
    result.candidate = candidate;
    result.passed = candidate.port % 2 == 1;
    result.roundTripMs = candidate.port / 10;
    return result;
  };
  const auto ports = [](const std::vector<TcpProbeResult>& results) {
    std::vector<std::uint16_t> out;
    for (const TcpProbeResult& result : results) out.push_back(result.candidate.port);
    return out;
  };
  struct Case {
    const char* why;
    std::vector<std::uint16_t> ports;
    int stopAfter;  // Candidates probed before stop returns true; -1 for no stop callback.
    std::vector<std::uint16_t> probed;
    std::optional<std::uint16_t> selected;
  };
  const Case cases[] = {
      {"equal times keep the first", {21, 20, 23}, -1, {21, 20, 23}, 21},
      {"a later faster one replaces it", {21, 11}, -1, {21, 11}, 11},
      {"a faster failure is not chosen", {21, 10}, -1, {21, 10}, 21},
      {"nothing passes", {20, 10}, -1, {20, 10}, std::nullopt},
      {"stop before the first", {21, 11}, 0, {}, std::nullopt},
      {"stop between candidates", {21, 11, 5}, 2, {21, 11}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<Ipv6Endpoint> candidates;
    for (const std::uint16_t port : c.ports) candidates.push_back(Loopback(port));
    int asked = 0;
    std::function<bool()> stop;
    if (c.stopAfter >= 0) stop = [&] { return asked++ >= c.stopAfter; };
    const TcpProbeOutcome outcome = ProbeCandidatesWith(candidates, "peer-a", stop, scripted);
    EXPECT_EQ(ports(outcome.results), c.probed);
    ASSERT_EQ(outcome.selected.has_value(), c.selected.has_value());
    if (c.selected) {
      EXPECT_EQ(outcome.selected->candidate.port, *c.selected);
    }
  }
}

TEST(ReachabilityProbeTest, ScopeComesFromIndexZoneOrName) {
  const std::vector<LocalIpv6Interface> interfaces = {{"{A}", 12, "fe80::a"}, {"7", 3, "fe80::b"}};
  struct Case {
    Ipv6Endpoint candidate;
    std::uint32_t scope;
    const char* why;
  };
  const Case cases[] = {
      {{"fe80::1%12", 1, 5, "{A}"}, 5, "the index wins"},
      {{"fe80::1%{A}", 1, 0, ""}, 12, "zone as adapter name"},
      {{"fe80::1%7", 1, 0, ""}, 3, "a zone that is an adapter name is read as a name first"},
      {{"fe80::1%44", 1, 0, ""}, 44, "zone as a decimal index, even one no interface has"},
      {{"fe80::1%{Z}", 1, 0, "{A}"}, 12, "unknown zone name, then the interface name"},
      {{"fe80::1", 1, 0, "{A}"}, 12, "interface name"},
      {{"fe80::1", 1, 0, "{Z}"}, 0, "unknown interface name"},
      {{"fe80::1%", 1, 0, ""}, 0, "empty zone"},
      {{"fe80::1", 1, 0, ""}, 0, "nothing to go by"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ResolveProbeScope(c.candidate, interfaces), c.scope);
  }
}

TEST(ReachabilityProbeTest, LocalInterfaceOfTheConnection) {
  const std::vector<LocalIpv6Interface> interfaces = {{"{A}", 12, "fe80::1%eth0"},
                                                      {"{A}", 12, "2001:db8::1"},
                                                      {"{B}", 7, "fe80::1%eth1"},
                                                      {"{C}", 7, "2001:db8::7"},
                                                      {"{D}", 7, "2001:db8::7"}};
  const Ipv6Bytes linkLocal = ParseIpv6Address("fe80::1").value();
  const Ipv6Bytes global = ParseIpv6Address("2001:db8::1").value();
  const Ipv6Bytes sharedByTwo = ParseIpv6Address("2001:db8::7").value();
  struct Case {
    const char* why;
    std::uint32_t scope;
    Ipv6Bytes address;
    std::uint32_t localScopeId;
    std::uint32_t index;
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"the scope picks one of two link-local owners", 7, linkLocal, 0, 7, "{B}", ""},
      {"the local scope id picks it too", 0, linkLocal, 12, 12, "{A}", ""},
      {"two owners on different interfaces", 0, linkLocal, 0, 12, "{A}",
       "ambiguous local IPv6 interface"},
      {"global address on one interface", 0, global, 0, 12, "{A}", ""},
      {"same index twice: the later name is kept", 0, sharedByTwo, 0, 7, "{D}", ""},
      {"scope disagrees with the owner", 7, global, 0, 0, "", "local IPv6 interface unavailable"},
      {"address nobody has", 0, ParseIpv6Address("::1").value(), 0, 0, "",
       "local IPv6 interface unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const LocalInterfaceMatch match =
        MatchLocalIpv6Interface(interfaces, c.scope, c.address, c.localScopeId);
    EXPECT_EQ(match.error, c.error);
    EXPECT_EQ(match.name, c.name);
    if (match.error.empty()) {
      EXPECT_EQ(match.index, c.index);
    }
  }
}

TEST(ReachabilityProbeTest, FormatEndpoint) {
  struct Case {
    Ipv6Endpoint endpoint;
    const char* text;
  };
  const Case cases[] = {
      {{"2001:db8::1", 15040, 0, ""}, "[2001:db8::1]:15040"},
      {{"fe80::1", 15040, 12, ""}, "[fe80::1%12]:15040"},
      {{"fe80::1%12", 15040, 12, ""}, "[fe80::1%12]:15040"},
      {{"fe80::1%eth0", 1, 12, ""}, "[fe80::1%eth0]:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatProbeEndpoint(c.endpoint), c.text);
  }
}

TEST(ReachabilityProbeTest, FormatSummary) {
  TcpProbeResult passed;
  passed.candidate = {"fe80::1", 15040, 12, "{A}"};
  passed.passed = true;
  passed.stage = "exchange";
  passed.roundTripMs = 1.23456;
  TcpProbeResult failed;
  failed.candidate = {"2001:db8::1", 15040, 0, ""};
  failed.error = "connect timeout";
  TcpProbeOutcome outcome{{passed, failed}, passed};
  EXPECT_EQ(FormatProbeSummary("peer-a", outcome),
            "TCPProbe summary instance=peer-a results=["
            "{endpoint=[fe80::1%12]:15040 interface={A} result=passed roundTripMs=1.235}; "
            "{endpoint=[2001:db8::1]:15040 interface= result=failed stage=connect error=\"connect "
            "timeout\"}"
            "] selected={endpoint=[fe80::1%12]:15040 interface={A} roundTripMs=1.235} "
            "reachableCandidates=1");
  EXPECT_EQ(FormatProbeSummary("peer-a", TcpProbeOutcome{}),
            "TCPProbe summary instance=peer-a results=[] selected=none reachableCandidates=0");
}

}  // namespace
}  // namespace Quillbay::Network
