#include "tests/network/support/fake_dns_sd_service.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Quillbay::Testing {

using namespace Network;

void FakeDnsSdService::SetResolveAnswer(const std::string& name, Answer answer) {
  std::lock_guard lock(mutex);
  answers[name] = std::move(answer);
}

void FakeDnsSdService::SetFreshResolveAnswer(const std::string& name, Answer answer) {
  std::lock_guard lock(mutex);
  freshAnswers[name] = std::move(answer);
}

void FakeDnsSdService::HoldResolves(bool value) {
  std::lock_guard lock(mutex);
  hold = value;
}

void FakeDnsSdService::AcknowledgeCancel(bool acknowledge) {
  std::lock_guard lock(mutex);
  acknowledgeCancel = acknowledge;
}

void FakeDnsSdService::SetHostAddresses(const std::string& host, std::uint32_t status,
                                        std::vector<std::string> addresses) {
  std::lock_guard lock(mutex);
  hosts[host] = {status, std::move(addresses)};
}

void FakeDnsSdService::SetDeregistration(std::uint32_t status, bool completes) {
  std::lock_guard lock(mutex);
  deregisterStatus = status;
  deregisterCompletes = completes;
}

bool FakeDnsSdService::DeliverBrowse(const std::string& target, std::uint32_t ttl) {
  DnsSdBrowseCallback callback;
  {
    std::lock_guard lock(mutex);
    if (browseId == 0) return false;
    callback = browseCallback;
  }
  const DnsSdBrowseRecord record{target, ttl};
  callback(kDnsSdSuccess, &record);
  return true;
}

void FakeDnsSdService::DeliverLateBrowse(const std::string& target, std::uint32_t ttl) {
  DnsSdBrowseCallback callback;
  {
    std::lock_guard lock(mutex);
    callback = lastBrowseCallback;
  }
  const DnsSdBrowseRecord record{target, ttl};
  if (callback) callback(kDnsSdSuccess, &record);
}

bool FakeDnsSdService::DeliverBrowseStatus(std::uint32_t status) {
  DnsSdBrowseCallback callback;
  {
    std::lock_guard lock(mutex);
    if (browseId == 0) return false;
    callback = browseCallback;
  }
  callback(status, nullptr);
  return true;
}

bool FakeDnsSdService::AwaitOpenResolves(std::size_t count) {
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::seconds(20), [&] { return open.size() >= count; });
}

void FakeDnsSdService::CompleteResolve(std::size_t index, Answer answer) {
  DnsSdResolveCallback done;
  {
    std::lock_guard lock(mutex);
    if (index >= open.size()) return;
    done = std::move(open[index].done);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
  }
  done(answer.status, answer.instance ? &*answer.instance : nullptr);
}

void FakeDnsSdService::CompleteRegistration(std::uint32_t status) {
  DnsSdRegisterCallback callback;
  std::optional<DnsSdInstance> instance;
  {
    std::lock_guard lock(mutex);
    callback = registerCallback;
    instance = registeredInstance;
  }
  if (callback) callback(status, instance ? &*instance : nullptr);
}

FakeDnsSdService::Calls FakeDnsSdService::Snapshot() const {
  std::lock_guard lock(mutex);
  Calls copy = calls;
  copy.browseOpen = browseId != 0;
  return copy;
}

std::uint32_t FakeDnsSdService::Register(const DnsSdInstance& instance,
                                         DnsSdRegisterCallback done) {
  {
    std::lock_guard lock(mutex);
    if (registeredInstance) return kDnsSdInvalidParameter;
    calls.registered.push_back(instance);
    registeredInstance = instance;
    registerCallback = done;
  }
  done(kDnsSdSuccess, &instance);
  return kDnsRequestPending;
}

std::uint32_t FakeDnsSdService::DeRegister() {
  DnsSdRegisterCallback callback;
  std::optional<DnsSdInstance> instance;
  std::uint32_t status = 0;
  bool completes = false;
  {
    std::lock_guard lock(mutex);
    ++calls.deregistrations;
    if (!registeredInstance) return kDnsSdInvalidParameter;
    instance = std::exchange(registeredInstance, std::nullopt);
    callback = registerCallback;
    status = deregisterStatus;
    completes = deregisterCompletes;
  }
  if (completes && (status == kDnsSdSuccess || status == kDnsRequestPending)) {
    callback(kDnsSdSuccess, &*instance);
  }
  return status;
}

std::uint32_t FakeDnsSdService::Browse(const std::string& serviceType, DnsSdBrowseCallback onRecord,
                                       DnsSdRequestId& requestId) {
  std::lock_guard lock(mutex);
  calls.browsedTypes.push_back(serviceType);
  browseId = requestId = ++nextId;
  browseCallback = onRecord;
  lastBrowseCallback = std::move(onRecord);
  return kDnsRequestPending;
}

std::uint32_t FakeDnsSdService::Resolve(const std::string& instanceName, DnsSdResolveCallback done,
                                        DnsSdRequestId& requestId) {
  std::optional<Answer> answer;
  {
    std::lock_guard lock(mutex);
    calls.resolved.push_back(instanceName);
    requestId = ++nextId;
    const auto scripted = answers.find(instanceName);
    if (hold || scripted == answers.end()) {
      open.push_back({requestId, instanceName, std::move(done)});
      changed.notify_all();
      return kDnsRequestPending;
    }
    answer = scripted->second;
  }
  done(answer->status, answer->instance ? &*answer->instance : nullptr);
  return kDnsRequestPending;
}

std::uint32_t FakeDnsSdService::ResolveFresh(const std::string& instanceName,
                                             DnsSdResolveCallback done, DnsSdRequestId& requestId) {
  std::optional<Answer> answer;
  {
    std::lock_guard lock(mutex);
    calls.resolvedFresh.push_back(instanceName);
    const auto scripted = freshAnswers.find(instanceName);
    if (!hold && scripted != freshAnswers.end()) {
      // As Resolve records it.
      calls.resolved.push_back(instanceName);
      requestId = ++nextId;
      answer = scripted->second;
    }
  }
  if (!answer) return Resolve(instanceName, std::move(done), requestId);
  done(answer->status, answer->instance ? &*answer->instance : nullptr);
  return kDnsRequestPending;
}

std::uint32_t FakeDnsSdService::Cancel(DnsSdRequestId requestId) {
  DnsSdResolveCallback done;
  {
    std::lock_guard lock(mutex);
    calls.cancelled.push_back(requestId);
    if (requestId == browseId) {
      browseId = 0;
      browseCallback = nullptr;
      return kDnsSdSuccess;
    }
    const auto found = std::find_if(
        open.begin(), open.end(), [&](const OpenResolve& entry) { return entry.id == requestId; });
    if (found == open.end()) return kDnsSdInvalidParameter;
    if (!acknowledgeCancel) return kDnsSdSuccess;
    done = std::move(found->done);
    open.erase(found);
  }
  done(kDnsSdCancelled, nullptr);
  return kDnsSdSuccess;
}

std::uint32_t FakeDnsSdService::QueryHostAddresses(const std::string& hostName,
                                                   std::vector<std::string>& addresses) {
  std::lock_guard lock(mutex);
  calls.hostQueries.push_back(hostName);
  const auto found = hosts.find(hostName);
  if (found == hosts.end()) return kDnsSdSuccess;
  addresses = found->second.addresses;
  return found->second.status;
}

}  // namespace Quillbay::Testing
