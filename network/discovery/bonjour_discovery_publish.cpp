// Publishing this computer's instance and withdrawing it.
#include <chrono>
#include <string>

#include "network/discovery/bonjour_discovery_manager_impl.h"
#include "network/discovery/bonjour_service_records.h"

namespace Quillbay::Network {
namespace {

// Long enough for the goodbye packets to go out; Stop does not wait longer for them.
constexpr std::chrono::milliseconds kWithdrawalWait(2'000);

}  // namespace

void BonjourDiscoveryManager::Impl::RegisterService() {
  BonjourServiceConfig published;
  {
    std::lock_guard lock(mutex);
    published = config;
  }
  const LocalHostInfo host = environment.localHostInfo();
  DnsSdInstance instance;
  instance.instanceName = BuildServiceInstanceName(published.instanceId);
  instance.hostName = host.hostName;
  instance.ipv4 = host.ipv4;
  instance.ipv6 = host.ipv6;
  instance.port = published.port;
  instance.txt = BuildServiceTxt(published);

  registration->Reset();
  // The callback holds what it touches: the event, the clock and the log. It may arrive
  // after the manager is gone, for a withdrawal that took longer than Stop waited.
  auto onComplete = [event = registration, clockHolder = environment.clock, log = environment.log](
                        std::uint32_t status, const DnsSdInstance* completed) {
    log("Windows DNS-SD publish completed status=" + std::to_string(status) +
        " service=" + (completed != nullptr ? completed->instanceName : std::string()));
    if (completed != nullptr) {
      log("Windows DNS-SD published records " + DescribeServiceInstance(*completed));
    }
    event->Set(*clockHolder);
  };
  const std::uint32_t status = dnsSd.Register(instance, std::move(onComplete));
  {
    std::lock_guard lock(mutex);
    registered = true;
  }
  Log("Windows DNS-SD publish scheduled service=" + published.instanceId +
      " status=" + std::to_string(status));
}

void BonjourDiscoveryManager::Impl::WithdrawService() {
  {
    std::lock_guard lock(mutex);
    if (!registered) return;
  }
  registration->Reset();
  const std::uint32_t status = dnsSd.DeRegister();
  // Any other answer means no completion will come to wait for.
  if (status == kDnsSdSuccess || status == kDnsRequestPending) {
    registration->WaitFor(clock, kWithdrawalWait);
  }
}

}  // namespace Quillbay::Network
