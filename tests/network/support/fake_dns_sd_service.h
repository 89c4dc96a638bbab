#pragma once
// A scripted DNS-SD service for discovery tests. The test plays the network: it delivers
// browse records on threads of its own (as the service's callback threads would), answers
// resolves at once from a script or holds them open to finish later, and sees what the
// manager registered, browsed, cancelled and asked for.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "network/dns_sd/dns_sd_service.h"

namespace Quillbay::Testing {

class FakeDnsSdService final : public Network::DnsSdService {
 public:
  struct Answer {
    std::uint32_t status = Network::kDnsSdSuccess;
    std::optional<Network::DnsSdInstance> instance;
  };

  // --- Script ---
  // Resolves of `name` complete at once with `answer` (unless resolves are held).
  void SetResolveAnswer(const std::string& name, Answer answer);
  // Fresh resolves of `name` complete with `answer` from now on, while the others keep theirs:
  // a peer that no longer answers, whose records are still cached.
  void SetFreshResolveAnswer(const std::string& name, Answer answer);
  // Held resolves stay open until CompleteResolve.
  void HoldResolves(bool hold);
  // When false, Cancel of an open resolve leaves it open (the callback may come much later).
  void AcknowledgeCancel(bool acknowledge);
  void SetHostAddresses(const std::string& host, std::uint32_t status,
                        std::vector<std::string> addresses);
  // DeRegister returns `status`; when `completes`, the withdrawal completion comes at once.
  void SetDeregistration(std::uint32_t status, bool completes);

  // --- Playing the network ---
  // Calls the browse callback on this thread; false when no browse is open.
  bool DeliverBrowse(const std::string& target, std::uint32_t ttl);
  bool DeliverBrowseStatus(std::uint32_t status);
  // Calls the last browse callback even after its browse was cancelled, as a callback that
  // was already on its way would.
  void DeliverLateBrowse(const std::string& target, std::uint32_t ttl);
  // Open resolves in the order they were started; waits (with a hang guard) for `count`.
  bool AwaitOpenResolves(std::size_t count);
  // Finishes the open resolve at `index` (in start order) on this thread.
  void CompleteResolve(std::size_t index, Answer answer);
  // Calls the registration callback as a late withdrawal completion would.
  void CompleteRegistration(std::uint32_t status);

  // --- What the manager did ---
  struct Calls {
    std::vector<Network::DnsSdInstance> registered;
    int deregistrations = 0;
    std::vector<std::string> browsedTypes;
    std::vector<std::string> resolved;       // Names, in call order.
    std::vector<std::string> resolvedFresh;  // Those of them resolved with ResolveFresh.
    std::vector<Network::DnsSdRequestId> cancelled;
    std::vector<std::string> hostQueries;
    bool browseOpen = false;
  };
  Calls Snapshot() const;

  // --- DnsSdService ---
  std::string Name() const override { return "scripted"; }
  std::uint32_t Register(const Network::DnsSdInstance& instance,
                         Network::DnsSdRegisterCallback done) override;
  std::uint32_t DeRegister() override;
  std::uint32_t Browse(const std::string& serviceType, Network::DnsSdBrowseCallback onRecord,
                       Network::DnsSdRequestId& requestId) override;
  std::uint32_t Resolve(const std::string& instanceName, Network::DnsSdResolveCallback done,
                        Network::DnsSdRequestId& requestId) override;
  // Recorded, then answered as Resolve.
  std::uint32_t ResolveFresh(const std::string& instanceName, Network::DnsSdResolveCallback done,
                             Network::DnsSdRequestId& requestId) override;
  std::uint32_t Cancel(Network::DnsSdRequestId requestId) override;
  std::uint32_t QueryHostAddresses(const std::string& hostName,
                                   std::vector<std::string>& addresses) override;

 private:
  struct OpenResolve {
    Network::DnsSdRequestId id = 0;
    std::string name;
    Network::DnsSdResolveCallback done;
  };
  struct HostAnswer {
    std::uint32_t status = Network::kDnsSdSuccess;
    std::vector<std::string> addresses;
  };

  mutable std::mutex mutex;  // Guards everything below.
  std::condition_variable changed;
  std::map<std::string, Answer> answers;
  std::map<std::string, Answer> freshAnswers;
  std::map<std::string, HostAnswer> hosts;
  bool hold = false;
  bool acknowledgeCancel = true;
  std::uint32_t deregisterStatus = Network::kDnsRequestPending;
  bool deregisterCompletes = true;
  Network::DnsSdRequestId nextId = 0;
  Network::DnsSdRequestId browseId = 0;
  Network::DnsSdBrowseCallback browseCallback;
  Network::DnsSdBrowseCallback lastBrowseCallback;  // Kept after Cancel.
  Network::DnsSdRegisterCallback registerCallback;
  std::optional<Network::DnsSdInstance> registeredInstance;
  std::vector<OpenResolve> open;
  Calls calls;
};

}  // namespace Quillbay::Testing
