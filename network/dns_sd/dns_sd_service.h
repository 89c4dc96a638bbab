#pragma once
// The DNS-SD operations discovery uses, shaped after the Windows DnsService* functions:
// register and withdraw one service instance, browse for a service type, resolve an instance,
// and ask multicast DNS for a host's addresses. Two implementations stand behind it: the
// Windows functions of DNSAPI, bound at run time because they exist only on Windows 10 1809
// and later (and not under Wine), and our own multicast DNS layer, used wherever those
// functions are missing and on the host build.
//
// Statuses are Windows error codes on both builds: 0 success, kDnsRequestPending when the
// answer follows through the callback, anything else an error (no callback follows).
// Callbacks arrive on the implementation's own threads, possibly several at once, and never
// while the implementation holds a lock that one of its own calls needs, so a callback may
// call back into the service. A resolve's callback runs exactly once (with kDnsSdCancelled
// after Cancel); a browse callback is not called once Cancel of that browse has returned.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/addresses/ipv6_address.h"

namespace Quillbay::Network {

inline constexpr std::uint32_t kDnsSdSuccess = 0;
inline constexpr std::uint32_t kDnsRequestPending = 9506;    // DNS_REQUEST_PENDING
inline constexpr std::uint32_t kDnsSdCancelled = 1223;       // ERROR_CANCELLED
inline constexpr std::uint32_t kDnsSdTimeout = 1460;         // ERROR_TIMEOUT
inline constexpr std::uint32_t kDnsSdNoRecords = 9501;       // DNS_INFO_NO_RECORDS
inline constexpr std::uint32_t kDnsSdInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kDnsSdNotSupported = 50;      // ERROR_NOT_SUPPORTED

// One TXT property; key and value are UTF-8. Order is kept.
struct DnsSdTxtProperty {
  std::string key;
  std::string value;
  bool operator==(const DnsSdTxtProperty&) const = default;
};

// A service instance as DNS_SERVICE_INSTANCE describes it.
struct DnsSdInstance {
  std::string instanceName;  // "label._quillbay-clip._tcp.local", UTF-8.
  std::string hostName;      // SRV target, e.g. "desk.local"; may be empty.
  std::uint16_t port = 0;
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::optional<std::array<std::uint8_t, 4>> ipv4;
  std::optional<Ipv6Bytes> ipv6;
  std::uint32_t interfaceIndex = 0;  // Interface the answer came in on; 0 when unknown.
  std::vector<DnsSdTxtProperty> txt;
  bool operator==(const DnsSdInstance&) const = default;
};

// One browse answer: a PTR record of the browsed type. A TTL of 0 announces a departure.
struct DnsSdBrowseRecord {
  std::string target;  // The instance name the PTR points at, UTF-8.
  std::uint32_t ttl = 0;
};

// Registration and withdrawal completions share one callback, as with DnsServiceRegister.
// `instance` may be null.
using DnsSdRegisterCallback =
    std::function<void(std::uint32_t status, const DnsSdInstance* instance)>;
// `record` is null when the status is not 0.
using DnsSdBrowseCallback =
    std::function<void(std::uint32_t status, const DnsSdBrowseRecord* record)>;
// `instance` is null unless the status is 0; it is only valid during the call.
using DnsSdResolveCallback =
    std::function<void(std::uint32_t status, const DnsSdInstance* instance)>;

// Names a browse or resolve in flight for Cancel; 0 is never a valid request.
using DnsSdRequestId = std::uint64_t;

class DnsSdService {
 public:
  virtual ~DnsSdService() = default;

  // For log lines: which implementation this is.
  virtual std::string Name() const = 0;

  // Announces `instance` on every interface. One registration at a time: a second Register
  // before DeRegister is refused with kDnsSdInvalidParameter. `done` hears the registration
  // and, later, the withdrawal.
  virtual std::uint32_t Register(const DnsSdInstance& instance, DnsSdRegisterCallback done) = 0;
  // Withdraws the registered instance (with goodbye records); `done` of Register hears it.
  virtual std::uint32_t DeRegister() = 0;

  // Starts a browse for `serviceType` (e.g. "_quillbay-clip._tcp.local"); `requestId`
  // receives the id for Cancel when the status is kDnsRequestPending.
  virtual std::uint32_t Browse(const std::string& serviceType, DnsSdBrowseCallback onRecord,
                               DnsSdRequestId& requestId) = 0;

  // Resolves one instance name to its SRV, TXT and address records; `done` is called once.
  virtual std::uint32_t Resolve(const std::string& instanceName, DnsSdResolveCallback done,
                                DnsSdRequestId& requestId) = 0;

  // A resolve that takes no record cached before the call, for an instance that did not
  // answer at the address an earlier resolve gave: what the instance announces now replaces
  // what was cached. Where the system keeps the cache (DNSAPI), an ordinary resolve.
  virtual std::uint32_t ResolveFresh(const std::string& instanceName, DnsSdResolveCallback done,
                                     DnsSdRequestId& requestId) {
    return Resolve(instanceName, std::move(done), requestId);
  }

  // Ends a browse or resolve. A resolve still open then completes with kDnsSdCancelled.
  virtual std::uint32_t Cancel(DnsSdRequestId requestId) = 0;

  // Asks multicast DNS only for the addresses of `hostName` (an AAAA query, as DnsQuery_W
  // with DNS_QUERY_MULTICAST_ONLY): every A answer as dotted text and every AAAA answer as
  // IPv6 text, in answer order. Blocks the caller for at most about a second.
  virtual std::uint32_t QueryHostAddresses(const std::string& hostName,
                                           std::vector<std::string>& addresses) = 0;
};

}  // namespace Quillbay::Network
