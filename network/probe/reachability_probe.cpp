#include "network/probe/reachability_probe.h"

#include <chrono>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <utility>

#include "network/addresses/ip_address_text.h"
#include "network/base/secure_random.h"
#include "network/probe/probe_socket.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"

namespace Quillbay::Network {
namespace {

// Closes the probe socket on every way out of ProbeCandidate.
class ProbeSocket {
 public:
  ProbeSocket() : handle(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP)) {}
  ~ProbeSocket() { CloseSocket(handle); }
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;

  SocketHandle Get() const { return handle; }

 private:
  const SocketHandle handle;
};

std::string SocketFailure(const char* label) {
  return FormatWinsockError(label, LastSocketError());
}

// Connects the non-blocking socket within `seconds`; an empty text on success.
std::string ConnectWithin(SocketHandle socket, const sockaddr_in6& destination, double seconds) {
  if (connect(socket, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) == 0) {
    return {};
  }
  const int code = LastSocketError();
  if (code != WSAEWOULDBLOCK && code != WSAEINPROGRESS) return FormatWinsockError("connect", code);
  switch (WaitForSocket(socket, /*forWrite=*/true, ClampProbeTimeoutMs(seconds))) {
    case SocketWait::kTimedOut:
      return "connect timeout";
    case SocketWait::kFailed:
      return SocketFailure("select");
    case SocketWait::kReady:
      break;
  }
  int error = 0;
  if (!TakeSocketError(socket, error)) return SocketFailure("SO_ERROR");
  return error == 0 ? std::string() : FormatWinsockError("connect", error);
}

// Where a candidate is to be reached: its socket address and the interface it is scoped to.
struct ProbeDestination {
  sockaddr_in6 address{};
  std::uint32_t scope = 0;  // 0 for none.
  std::string error;        // Set when the candidate cannot be reached as it stands.
};

ProbeDestination ResolveDestination(const Ipv6Endpoint& candidate) {
  ProbeDestination destination;
  const ScopedAddressText split = SplitScopedAddress(candidate.address);
  const std::optional<Ipv6Bytes> host = ParseIpv6Address(split.host);
  if (!host || candidate.port == 0) {
    destination.error = "invalid IPv6 endpoint";
    return destination;
  }
  destination.address.sin6_family = AF_INET6;
  destination.address.sin6_port = htons(candidate.port);
  std::memcpy(&destination.address.sin6_addr, host->data(), host->size());

  // The system's tables are read only when the candidate itself does not give the scope.
  const bool needsTable =
      candidate.interfaceIndex == 0 && (split.hasZone || !candidate.interfaceName.empty());
  destination.scope = ResolveProbeScope(
      candidate, needsTable ? ListLocalIpv6Interfaces() : std::vector<LocalIpv6Interface>());
  if (IsLinkLocalIpv6(*host)) {
    if (destination.scope == 0) {
      destination.error = "link-local scope unavailable";
      return destination;
    }
    destination.address.sin6_scope_id = destination.scope;
  }
  return destination;
}

// Connects the fresh socket within `seconds` and leaves it blocking, with the time limits of
// the exchange; an error text when a step fails.
std::string ConnectProbeSocket(SocketHandle socket, const ProbeDestination& destination,
                               double seconds) {
  if (socket == INVALID_SOCKET) return SocketFailure("socket");
  // Sends leave through the scoped interface even where routing would pick another.
  if (destination.scope != 0 && !SetIpv6UnicastInterface(socket, destination.scope)) {
    return SocketFailure("IPV6_UNICAST_IF");
  }
  if (!SetNonBlocking(socket, true)) return SocketFailure("nonblocking");
  std::string error = ConnectWithin(socket, destination.address, seconds);
  if (!error.empty()) return error;
  if (!SetNonBlocking(socket, false) || !SetProbeSocketTimeouts(socket, seconds)) {
    return SocketFailure("probe socket options");
  }
  return {};
}

bool LocalAddress(SocketHandle socket, sockaddr_in6& local) {
  socklen_t length = sizeof local;
  return getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0;
}

bool DrawNonce(std::uint64_t& nonce) {
  std::uint8_t bytes[sizeof nonce];
  if (!FillSecureRandom(bytes, sizeof bytes)) return false;
  std::memcpy(&nonce, bytes, sizeof nonce);
  return true;
}

// Sends the request and checks the answer; the time covers both.
bool Exchange(SocketHandle socket, std::uint64_t nonce, const std::string& instanceId,
              double& roundTripMs) {
  const std::vector<std::uint8_t> request = EncodeProbeFrame(kProbeRequestType, nonce, instanceId);

  const auto start = std::chrono::steady_clock::now();
  ProbeMessage response;
  const bool answered = !request.empty() && SendProbeBytes(socket, request) &&
                        ReadProbeFrame(socket, kProbeResponseType, response) &&
                        response.id == nonce && response.instanceId == instanceId;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  roundTripMs =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
      1'000'000.0;
  return answered;
}

// Exchange with a fresh nonce; an error text when it fails.
std::string ExchangeWithNewNonce(SocketHandle socket, const std::string& instanceId,
                                 double& roundTripMs) {
  std::uint64_t nonce = 0;
  if (!DrawNonce(nonce)) return "nonce generation failed";
  if (!Exchange(socket, nonce, instanceId, roundTripMs)) return "invalid or missing BDPR";
  return {};
}

}  // namespace

std::uint32_t ResolveProbeScope(const Ipv6Endpoint& candidate,
                                const std::vector<LocalIpv6Interface>& interfaces) {
  std::uint32_t scope = candidate.interfaceIndex;
  const ScopedAddressText split = SplitScopedAddress(candidate.address);
  if (scope == 0 && split.hasZone) {
    scope = FindIpv6InterfaceIndex(interfaces, split.zone).value_or(0);
    if (scope == 0) scope = ParseZoneIndex(split.zone).value_or(0);
  }
  if (scope == 0 && !candidate.interfaceName.empty()) {
    scope = FindIpv6InterfaceIndex(interfaces, candidate.interfaceName).value_or(0);
  }
  return scope;
}

LocalInterfaceMatch MatchLocalIpv6Interface(const std::vector<LocalIpv6Interface>& interfaces,
                                            std::uint32_t scope, const Ipv6Bytes& localAddress,
                                            std::uint32_t localScopeId) {
  LocalInterfaceMatch match;
  bool found = false;
  for (const LocalIpv6Interface& entry : interfaces) {
    if ((scope != 0 && entry.index != scope) ||
        (localScopeId != 0 && entry.index != localScopeId)) {
      continue;
    }
    const std::optional<Ipv6Bytes> address =
        ParseIpv6Address(SplitScopedAddress(entry.address).host);
    if (!address || *address != localAddress) continue;
    if (found && entry.index != match.index) {
      match.error = "ambiguous local IPv6 interface";
      return match;
    }
    found = true;
    match.index = entry.index;
    match.name = entry.name;
  }
  if (!found) match.error = "local IPv6 interface unavailable";
  return match;
}

TcpProbeResult ProbeCandidate(const Ipv6Endpoint& candidate, const std::string& instanceId,
                              double seconds) {
  TcpProbeResult result;
  result.candidate = candidate;
  if (!EnsureWinsock()) {
    result.error = "Winsock startup failed";
    return result;
  }
  const ProbeDestination destination = ResolveDestination(candidate);
  if (!destination.error.empty()) {
    result.error = destination.error;
    return result;
  }
  const ProbeSocket probeSocket;
  const SocketHandle socket = probeSocket.Get();
  result.error = ConnectProbeSocket(socket, destination, seconds);
  if (!result.error.empty()) return result;
  sockaddr_in6 local{};
  if (!LocalAddress(socket, local)) {
    result.error = SocketFailure("getsockname");
    return result;
  }
  Ipv6Bytes localAddress;
  std::memcpy(localAddress.data(), &local.sin6_addr, localAddress.size());
  const LocalInterfaceMatch match = MatchLocalIpv6Interface(
      ListLocalIpv6Interfaces(), destination.scope, localAddress, local.sin6_scope_id);
  result.candidate.interfaceName = match.name;
  if (!match.error.empty()) {
    result.error = match.error;
    return result;
  }
  result.candidate.interfaceIndex = destination.address.sin6_scope_id;
  result.stage = kProbeStageExchange;
  result.error = ExchangeWithNewNonce(socket, instanceId, result.roundTripMs);
  result.passed = result.error.empty();
  return result;
}

TcpProbeOutcome ProbeCandidatesWith(const std::vector<Ipv6Endpoint>& candidates,
                                    const std::string& instanceId,
                                    const std::function<bool()>& stop,
                                    const CandidateProbe& probe) {
  TcpProbeOutcome outcome;
  if (EncodeProbeMessage(0, instanceId).empty() || candidates.empty()) return outcome;
  for (const Ipv6Endpoint& candidate : candidates) {
    if (stop && stop()) break;
    TcpProbeResult result = probe(candidate);
    // A later candidate with an equal time does not displace the earlier one.
    if (result.passed &&
        (!outcome.selected || outcome.selected->roundTripMs > result.roundTripMs)) {
      outcome.selected = result;
    }
    outcome.results.push_back(std::move(result));
  }
  return outcome;
}

TcpProbeOutcome ProbeCandidates(const std::vector<Ipv6Endpoint>& candidates,
                                const std::string& instanceId, double seconds,
                                const std::function<bool()>& stop) {
  return ProbeCandidatesWith(candidates, instanceId, stop, [&](const Ipv6Endpoint& candidate) {
    return ProbeCandidate(candidate, instanceId, seconds);
  });
}

std::string FormatProbeEndpoint(const Ipv6Endpoint& endpoint) {
  std::string address = endpoint.address;
  if (endpoint.interfaceIndex != 0 && address.find('%') == std::string::npos) {
    address = AppendZoneIndex(address, endpoint.interfaceIndex);
  }
  return FormatEndpoint(address, endpoint.port);
}

std::string FormatProbeSummary(const std::string& instanceId, const TcpProbeOutcome& outcome) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(3);
  text << "TCPProbe summary instance=" << instanceId << " results=[";
  std::size_t reachable = 0;
  for (std::size_t i = 0; i < outcome.results.size(); ++i) {
    const TcpProbeResult& result = outcome.results[i];
    if (i > 0) text << "; ";
    text << "{endpoint=" << FormatProbeEndpoint(result.candidate)
         << " interface=" << result.candidate.interfaceName << " result=";
    if (result.passed) {
      ++reachable;
      text << "passed roundTripMs=" << result.roundTripMs;
    } else {
      text << "failed stage=" << result.stage << " error=\"" << result.error << '"';
    }
    text << '}';
  }
  text << "] selected=";
  if (outcome.selected) {
    text << "{endpoint=" << FormatProbeEndpoint(outcome.selected->candidate)
         << " interface=" << outcome.selected->candidate.interfaceName
         << " roundTripMs=" << outcome.selected->roundTripMs << '}';
  } else {
    text << "none";
  }
  text << " reachableCandidates=" << reachable;
  return text.str();
}

}  // namespace Quillbay::Network
