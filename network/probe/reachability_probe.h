#pragma once
// The prober's side of the reachability probe: a short TCP connection to each candidate
// address of a discovered peer carries one "BDPQ" request naming the instance expected there;
// an address passes when the connection can be traced to exactly one local interface and the
// "BDPR" answer comes back with the same nonce and that instance id. The fastest passing
// candidate is chosen.
//
// Blocking and stateless; the caller's thread probes one candidate at a time. Every failure
// is a value in its result (stage and English text), never an exception or a log line.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "network/addresses/ipv6_address.h"
#include "network/addresses/ipv6_interfaces.h"
#include "network/probe/probe_message.h"

namespace Quillbay::Network {

inline constexpr char kProbeStageConnect[] = "connect";
inline constexpr char kProbeStageExchange[] = "exchange";

struct TcpProbeResult {
  // As probed; from stage "exchange" on, interfaceName is the local adapter the connection
  // uses and interfaceIndex the destination's scope (0 for a non-link-local address).
  Ipv6Endpoint candidate;
  bool passed = false;
  double roundTripMs = 0;  // From just before the request was sent to the checked answer.
  std::string stage = kProbeStageConnect;
  std::string error;  // Empty when passed.
};

struct TcpProbeOutcome {
  std::vector<TcpProbeResult> results;     // One per candidate probed, in candidate order.
  std::optional<TcpProbeResult> selected;  // The fastest passing one; the earliest on a tie.
};

// Probes one candidate, waiting at most `seconds` (clamped to 1 ms ... 60 s) for the connect
// and for each send and receive.
TcpProbeResult ProbeCandidate(const Ipv6Endpoint& candidate, const std::string& instanceId,
                              double seconds);

// Probes the candidates in order. `stop` (may be empty) is asked before each candidate and
// ends the probing when it returns true. An instance id that cannot be encoded (empty, over
// 256 bytes) or no candidates give an empty outcome without any connection.
TcpProbeOutcome ProbeCandidates(const std::vector<Ipv6Endpoint>& candidates,
                                const std::string& instanceId, double seconds,
                                const std::function<bool()>& stop);

// ProbeCandidates with the probe of one candidate supplied by the caller.
using CandidateProbe = std::function<TcpProbeResult(const Ipv6Endpoint&)>;
TcpProbeOutcome ProbeCandidatesWith(const std::vector<Ipv6Endpoint>& candidates,
                                    const std::string& instanceId,
                                    const std::function<bool()>& stop, const CandidateProbe& probe);

// The interface index a candidate is scoped to: its interfaceIndex; else its zone, as an
// adapter name or a decimal index; else its interfaceName; 0 when none gives one.
std::uint32_t ResolveProbeScope(const Ipv6Endpoint& candidate,
                                const std::vector<LocalIpv6Interface>& interfaces);

// The local interface that owns a connection's local address. A record matches when its
// address (cut at "%") equals `localAddress` and its index agrees with `scope` and with
// `localScopeId` wherever those are not 0. No match, or matches with two different indexes,
// is an error.
struct LocalInterfaceMatch {
  std::uint32_t index = 0;
  std::string name;   // The first match's name, even when a later match made it ambiguous.
  std::string error;  // Empty when exactly one interface matched.
};
LocalInterfaceMatch MatchLocalIpv6Interface(const std::vector<LocalIpv6Interface>& interfaces,
                                            std::uint32_t scope, const Ipv6Bytes& localAddress,
                                            std::uint32_t localScopeId);

// "[address%index]:port"; the index only when it is not 0 and the address has no "%" yet.
std::string FormatProbeEndpoint(const Ipv6Endpoint& endpoint);

// The one-line summary that the probe schedule logs for a device.
std::string FormatProbeSummary(const std::string& instanceId, const TcpProbeOutcome& outcome);

}  // namespace Quillbay::Network
