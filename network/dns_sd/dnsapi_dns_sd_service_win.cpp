// Win32: the DnsService* functions of DNSAPI behind the DnsSdService seam, bound at run time
// with GetProcAddress (see the header for why they are never imported).
//
// What DNSAPI hands to a callback belongs to the callback: every callback converts it and
// frees it (DnsServiceFreeInstance, DnsFree). DNSAPI's query context for a request is a heap
// copy of a shared_ptr to the request's context, released only by the callback after which
// DNSAPI calls no more for that request: a resolve's completion, a withdrawal's completion.
// A browse has no such last callback, so its small context is never released. A callback
// that comes late therefore always finds its context alive.
#include "network/dns_sd/dnsapi_dns_sd_service_win.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "network/addresses/ip_address_text.h"
#include "network/base/callback_gate.h"
#include "network/base/text_encoding.h"
#include "network/log/log.h"

namespace Quillbay::Network {
namespace {

std::string Narrow(const wchar_t* text) {
  return text != nullptr ? WideToUtf8Replacing(text) : std::string();
}

// GetProcAddress gives FARPROC; a cast through void (*)() is the one GCC accepts for any
// function type without a warning.
template <typename Function>
void Bind(HMODULE module, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  if (slot == nullptr && missing.empty()) missing = name;
}

struct RegistrationContext {
  std::shared_ptr<const DnsApiFunctions> api;
  DnsSdRegisterCallback done;
  // The texts the constructed instance was built from, unchanged until it is freed.
  std::wstring name;
  std::wstring host;
  std::vector<std::wstring> keys;
  std::vector<std::wstring> values;
  PDNS_SERVICE_INSTANCE instance = nullptr;  // Ours, from DnsServiceConstructInstance.
  DNS_SERVICE_REGISTER_REQUEST request{};
  std::shared_ptr<RegistrationContext>* dnsApiReference = nullptr;

  std::mutex mutex;     // Guards the three below.
  int outstanding = 0;  // Completions DNSAPI still owes.
  bool withdrawing = false;
  bool released = false;
};

struct BrowseContext {
  std::shared_ptr<const DnsApiFunctions> api;
  std::wstring queryName;
  DNS_SERVICE_BROWSE_REQUEST request{};
  DNS_SERVICE_CANCEL cancel{};
  DnsSdBrowseCallback onRecord;
  CallbackGate gate;  // Closed by Cancel: no call of onRecord begins after it.
};

struct ResolveContext {
  std::shared_ptr<const DnsApiFunctions> api;
  std::wstring queryName;
  DNS_SERVICE_RESOLVE_REQUEST request{};
  DNS_SERVICE_CANCEL cancel{};
  std::mutex mutex;  // Guards done and finished.
  DnsSdResolveCallback done;
  bool finished = false;
};

// Frees our instance and DNSAPI's reference, once DNSAPI is done with both.
void ReleaseIfWithdrawn(RegistrationContext& context) {
  {
    std::lock_guard lock(context.mutex);
    if (!context.withdrawing || context.outstanding > 0 || context.released) return;
    context.released = true;
  }
  context.api->freeInstance(context.instance);
  delete context.dnsApiReference;  // May be the last owner but one: the caller holds a copy.
}

// Calls the resolve's callback unless it has been called already.
void FinishResolve(ResolveContext& context, std::uint32_t status, const DnsSdInstance* instance) {
  DnsSdResolveCallback done;
  {
    std::lock_guard lock(context.mutex);
    if (context.finished) return;
    context.finished = true;
    done = std::move(context.done);
  }
  if (done) done(status, instance);
}

VOID WINAPI OnRegisterComplete(DWORD status, PVOID queryContext, PDNS_SERVICE_INSTANCE instance) {
  const std::shared_ptr<RegistrationContext> context =
      *static_cast<std::shared_ptr<RegistrationContext>*>(queryContext);
  std::optional<DnsSdInstance> converted;
  if (instance != nullptr) {
    converted = InstanceFromDnsApi(*instance);
    // Our own instance is freed with the registration, never here.
    if (instance != context->instance) context->api->freeInstance(instance);
  }
  if (context->done) context->done(status, converted ? &*converted : nullptr);
  {
    std::lock_guard lock(context->mutex);
    --context->outstanding;
  }
  ReleaseIfWithdrawn(*context);
}

VOID WINAPI OnBrowse(DWORD status, PVOID queryContext, PDNS_RECORD records) {
  const std::shared_ptr<BrowseContext> context =
      *static_cast<std::shared_ptr<BrowseContext>*>(queryContext);
  std::optional<DnsSdBrowseRecord> record;
  // Only the first record is an answer to the browse; the rest are additional records.
  if (status == ERROR_SUCCESS && records != nullptr && records->wType == DNS_TYPE_PTR &&
      records->Data.PTR.pNameHost != nullptr) {
    record = DnsSdBrowseRecord{Narrow(records->Data.PTR.pNameHost), records->dwTtl};
  }
  if (records != nullptr) context->api->free(records, DnsFreeRecordList);
  if (status == ERROR_SUCCESS && !record) return;
  const std::optional<CallbackGate::Pass> pass = context->gate.Enter();
  if (!pass) return;
  context->onRecord(status, record ? &*record : nullptr);
}

VOID WINAPI OnResolveComplete(DWORD status, PVOID queryContext, PDNS_SERVICE_INSTANCE instance) {
  auto* reference = static_cast<std::shared_ptr<ResolveContext>*>(queryContext);
  const std::shared_ptr<ResolveContext> context = *reference;
  delete reference;  // The completion is DNSAPI's last call for a resolve.
  std::optional<DnsSdInstance> converted;
  if (instance != nullptr) {
    if (status == ERROR_SUCCESS) converted = InstanceFromDnsApi(*instance);
    context->api->freeInstance(instance);
  }
  FinishResolve(*context, status, converted ? &*converted : nullptr);
}

class DnsApiDnsSdService final : public DnsSdService {
 public:
  explicit DnsApiDnsSdService(std::shared_ptr<const DnsApiFunctions> functions)
      : api(std::move(functions)) {}
  DnsApiDnsSdService(const DnsApiDnsSdService&) = delete;
  DnsApiDnsSdService& operator=(const DnsApiDnsSdService&) = delete;

  ~DnsApiDnsSdService() override {
    std::vector<DnsSdRequestId> open;
    {
      std::lock_guard lock(mutex);
      for (const auto& [id, context] : browses) open.push_back(id);
      for (const auto& [id, context] : resolves) open.push_back(id);
    }
    for (const DnsSdRequestId id : open) Cancel(id);
    DeRegister();
  }

  std::string Name() const override { return "Windows DNS-SD"; }

  std::uint32_t Register(const DnsSdInstance& instance, DnsSdRegisterCallback done) override {
    auto context = std::make_shared<RegistrationContext>();
    {
      std::lock_guard lock(mutex);
      if (registration) return kDnsSdInvalidParameter;
      registration = context;
    }
    context->api = api;
    context->done = std::move(done);
    context->name = Utf8ToWideReplacing(instance.instanceName);
    context->host = Utf8ToWideReplacing(instance.hostName);
    for (const DnsSdTxtProperty& property : instance.txt) {
      context->keys.push_back(Utf8ToWideReplacing(property.key));
      context->values.push_back(Utf8ToWideReplacing(property.value));
    }
    std::vector<PCWSTR> keys;
    std::vector<PCWSTR> values;
    for (std::size_t i = 0; i < context->keys.size(); ++i) {
      keys.push_back(context->keys[i].c_str());
      values.push_back(context->values[i].c_str());
    }
    IP4_ADDRESS ipv4 = 0;
    if (instance.ipv4) std::memcpy(&ipv4, instance.ipv4->data(), sizeof ipv4);
    IP6_ADDRESS ipv6{};
    if (instance.ipv6) std::memcpy(&ipv6, instance.ipv6->data(), sizeof ipv6);

    context->instance = api->constructInstance(
        context->name.c_str(), context->host.c_str(), instance.ipv4 ? &ipv4 : nullptr,
        instance.ipv6 ? &ipv6 : nullptr, instance.port, instance.priority, instance.weight,
        static_cast<DWORD>(keys.size()), keys.data(), values.data());
    if (context->instance == nullptr) {
      const DWORD error = GetLastError();
      Log("Discovery", "Windows DNS-SD publish construct failed error=" + std::to_string(error));
      std::lock_guard lock(mutex);
      registration.reset();
      return error != ERROR_SUCCESS ? error : ERROR_OUTOFMEMORY;
    }

    context->dnsApiReference = new std::shared_ptr<RegistrationContext>(context);
    context->request.Version = DNS_QUERY_REQUEST_VERSION1;
    context->request.InterfaceIndex = 0;  // Every interface.
    context->request.pServiceInstance = context->instance;
    context->request.pRegisterCompletionCallback = &OnRegisterComplete;
    context->request.pQueryContext = context->dnsApiReference;
    context->request.hCredentials = nullptr;
    context->request.unicastEnabled = FALSE;
    {
      std::lock_guard lock(context->mutex);
      ++context->outstanding;  // Counted first: the completion may come before the call returns.
    }
    const DWORD status = api->registerService(&context->request, nullptr);
    if (!CompletionFollows(status)) {
      std::lock_guard lock(context->mutex);
      --context->outstanding;
    }
    return status;
  }

  std::uint32_t DeRegister() override {
    std::shared_ptr<RegistrationContext> context;
    {
      std::lock_guard lock(mutex);
      context = std::exchange(registration, nullptr);
    }
    if (!context) return kDnsSdInvalidParameter;
    {
      std::lock_guard lock(context->mutex);
      context->withdrawing = true;
      ++context->outstanding;
    }
    const DWORD status = api->deregisterService(&context->request, nullptr);
    if (!CompletionFollows(status)) {
      std::lock_guard lock(context->mutex);
      --context->outstanding;
    }
    ReleaseIfWithdrawn(*context);
    return status;
  }

  std::uint32_t Browse(const std::string& serviceType, DnsSdBrowseCallback onRecord,
                       DnsSdRequestId& requestId) override {
    auto context = std::make_shared<BrowseContext>();
    context->api = api;
    context->queryName = Utf8ToWideReplacing(serviceType);
    context->onRecord = std::move(onRecord);
    auto* reference = new std::shared_ptr<BrowseContext>(context);
    context->request.Version = DNS_QUERY_REQUEST_VERSION1;
    context->request.InterfaceIndex = 0;
    context->request.QueryName = context->queryName.c_str();
    context->request.pBrowseCallback = &OnBrowse;
    context->request.pQueryContext = reference;
    const DNS_STATUS status = api->browse(&context->request, &context->cancel);
    if (!CompletionFollows(static_cast<DWORD>(status))) {
      delete reference;
      return static_cast<std::uint32_t>(status);
    }
    std::lock_guard lock(mutex);
    requestId = ++nextId;
    browses[requestId] = context;
    return static_cast<std::uint32_t>(status);
  }

  std::uint32_t Resolve(const std::string& instanceName, DnsSdResolveCallback done,
                        DnsSdRequestId& requestId) override {
    auto context = std::make_shared<ResolveContext>();
    context->api = api;
    context->queryName = Utf8ToWideReplacing(instanceName);
    context->done = std::move(done);
    auto* reference = new std::shared_ptr<ResolveContext>(context);
    context->request.Version = DNS_QUERY_REQUEST_VERSION1;
    context->request.InterfaceIndex = 0;
    context->request.QueryName = context->queryName.data();
    context->request.pResolveCompletionCallback = &OnResolveComplete;
    context->request.pQueryContext = reference;
    DnsSdRequestId id = 0;
    {
      std::lock_guard lock(mutex);
      std::erase_if(resolves, [](const auto& entry) {
        std::lock_guard finishedLock(entry.second->mutex);
        return entry.second->finished;
      });
      id = ++nextId;
      resolves[id] = context;
    }
    const DNS_STATUS status = api->resolve(&context->request, &context->cancel);
    if (!CompletionFollows(static_cast<DWORD>(status))) {
      delete reference;
      std::lock_guard lock(mutex);
      resolves.erase(id);
      return static_cast<std::uint32_t>(status);
    }
    requestId = id;
    return static_cast<std::uint32_t>(status);
  }

  std::uint32_t Cancel(DnsSdRequestId requestId) override {
    std::shared_ptr<BrowseContext> browse;
    std::shared_ptr<ResolveContext> resolve;
    {
      std::lock_guard lock(mutex);
      if (const auto found = browses.find(requestId); found != browses.end()) {
        browse = found->second;
        browses.erase(found);
      } else if (const auto open = resolves.find(requestId); open != resolves.end()) {
        resolve = open->second;
        resolves.erase(open);
      }
    }
    if (browse) {
      const DNS_STATUS status = api->browseCancel(&browse->cancel);
      browse->gate.Close();
      return static_cast<std::uint32_t>(status);
    }
    if (resolve) {
      const DNS_STATUS status = api->resolveCancel(&resolve->cancel);
      // DNSAPI may or may not complete a cancelled resolve; the seam promises one call.
      FinishResolve(*resolve, kDnsSdCancelled, nullptr);
      return static_cast<std::uint32_t>(status);
    }
    return kDnsSdInvalidParameter;
  }

  std::uint32_t QueryHostAddresses(const std::string& hostName,
                                   std::vector<std::string>& addresses) override {
    const std::wstring name = Utf8ToWideReplacing(hostName);
    PDNS_RECORD records = nullptr;
    const DNS_STATUS status =
        api->query(name.c_str(), DNS_TYPE_AAAA, DNS_QUERY_MULTICAST_ONLY | DNS_QUERY_TREAT_AS_FQDN,
                   nullptr, &records, nullptr);
    if (status == ERROR_SUCCESS) {
      for (const DNS_RECORD* record = records; record != nullptr; record = record->pNext) {
        std::string text;
        if (record->wType == DNS_TYPE_A) {
          Ipv4Bytes bytes;
          std::memcpy(bytes.data(), &record->Data.A.IpAddress, bytes.size());
          text = FormatIpv4Address(bytes);
        } else if (record->wType == DNS_TYPE_AAAA) {
          Ipv6Bytes bytes;
          std::memcpy(bytes.data(), &record->Data.AAAA.Ip6Address, bytes.size());
          text = FormatIpv6Address(bytes);
        }
        if (!text.empty()) addresses.push_back(std::move(text));
      }
    }
    if (records != nullptr) api->free(records, DnsFreeRecordList);
    return static_cast<std::uint32_t>(status);
  }

 private:
  // DNS_REQUEST_PENDING (kDnsRequestPending) is the documented answer; a plain success is treated
  // the same, since freeing a context that DNSAPI still calls back with would be far worse than
  // keeping it.
  static bool CompletionFollows(DWORD status) {
    return status == kDnsRequestPending || status == ERROR_SUCCESS;
  }

  const std::shared_ptr<const DnsApiFunctions> api;
  std::mutex mutex;                                   // Guards the members below.
  std::shared_ptr<RegistrationContext> registration;  // Until DeRegister.
  std::map<DnsSdRequestId, std::shared_ptr<BrowseContext>> browses;
  std::map<DnsSdRequestId, std::shared_ptr<ResolveContext>> resolves;
  DnsSdRequestId nextId = 0;
};

}  // namespace

DnsSdInstance InstanceFromDnsApi(const DNS_SERVICE_INSTANCE& instance) {
  DnsSdInstance converted;
  converted.instanceName = Narrow(instance.pszInstanceName);
  converted.hostName = Narrow(instance.pszHostName);
  converted.port = instance.wPort;
  converted.priority = instance.wPriority;
  converted.weight = instance.wWeight;
  converted.interfaceIndex = instance.dwInterfaceIndex;
  if (instance.ip4Address != nullptr) {
    Ipv4Bytes bytes;
    std::memcpy(bytes.data(), instance.ip4Address, bytes.size());
    converted.ipv4 = bytes;
  }
  if (instance.ip6Address != nullptr) {
    Ipv6Bytes bytes;
    std::memcpy(bytes.data(), instance.ip6Address, bytes.size());
    converted.ipv6 = bytes;
  }
  if (instance.keys != nullptr && instance.values != nullptr) {
    for (DWORD i = 0; i < instance.dwPropertyCount; ++i) {
      if (instance.keys[i] == nullptr || instance.values[i] == nullptr) continue;
      converted.txt.push_back({Narrow(instance.keys[i]), Narrow(instance.values[i])});
    }
  }
  return converted;
}

std::shared_ptr<const DnsApiFunctions> BindDnsApiFunctions(std::string& missing) {
  missing.clear();
  // From the system folder only, never from beside the program.
  const HMODULE module = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    missing = "dnsapi.dll";
    return nullptr;
  }
  auto functions = std::make_shared<DnsApiFunctions>();
  Bind(module, "DnsServiceConstructInstance", functions->constructInstance, missing);
  Bind(module, "DnsServiceFreeInstance", functions->freeInstance, missing);
  Bind(module, "DnsServiceRegister", functions->registerService, missing);
  Bind(module, "DnsServiceDeRegister", functions->deregisterService, missing);
  Bind(module, "DnsServiceBrowse", functions->browse, missing);
  Bind(module, "DnsServiceBrowseCancel", functions->browseCancel, missing);
  Bind(module, "DnsServiceResolve", functions->resolve, missing);
  Bind(module, "DnsServiceResolveCancel", functions->resolveCancel, missing);
  Bind(module, "DnsQuery_W", functions->query, missing);
  Bind(module, "DnsFree", functions->free, missing);
  if (!missing.empty()) {
    FreeLibrary(module);
    return nullptr;
  }
  return functions;
}

std::unique_ptr<DnsSdService> MakeDnsApiDnsSdService(std::shared_ptr<const DnsApiFunctions> api) {
  return std::make_unique<DnsApiDnsSdService>(std::move(api));
}

}  // namespace Quillbay::Network
