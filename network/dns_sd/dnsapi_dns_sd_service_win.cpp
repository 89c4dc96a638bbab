// Win32: the DnsService* functions of DNSAPI behind the DnsSdService seam, bound at run time
// with GetProcAddress (see the header for why they are never imported).
//
// What DNSAPI hands to a callback belongs to the callback: every callback converts it and
// frees it (DnsServiceFreeInstance, DnsFree). DNSAPI's query context for a request is the
// request's number in a process-wide table, never an address, because DNSAPI may call back
// after the request was released: a resolve "for each result", a browse once more with
// ERROR_CANCELLED after DnsServiceBrowseCancel, and at times nobody documents. A callback
// whose number is no longer in the table only frees what it was handed. A request leaves the
// table when DNSAPI is done with it (a browse's ERROR_CANCELLED call, a withdrawal's
// completion) or when nothing it could still bring matters (a resolve that has answered or
// was cancelled).
#include "network/dns_sd/dnsapi_dns_sd_service_win.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "network/addresses/ip_address_text.h"
#include "network/base/ascii_case.h"
#include "network/base/callback_context_table.h"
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
  DnsSdRegisterCallback done;
  // The texts the constructed instance was built from, unchanged until it is freed.
  std::wstring name;
  std::wstring host;
  std::vector<std::wstring> keys;
  std::vector<std::wstring> values;
  PDNS_SERVICE_INSTANCE instance = nullptr;  // Ours, from DnsServiceConstructInstance.
  DNS_SERVICE_REGISTER_REQUEST request{};
  std::uint64_t number = 0;  // In the registration table until the instance is freed.

  std::mutex mutex;       // Guards the four below.
  int outstanding = 0;    // Completions DNSAPI still owes.
  bool accepted = false;  // DNSAPI took the registration, and with it the instance.
  bool withdrawing = false;
  // DNSAPI took the registration and refused at once to give it back: it may still read the
  // instance and call back, so the context and the instance are never freed (a small leak).
  bool keptForever = false;
};

struct BrowseContext {
  std::wstring queryName;
  std::string serviceType;  // queryName in UTF-8, which answers are owned by.
  DNS_SERVICE_BROWSE_REQUEST request{};
  DNS_SERVICE_CANCEL cancel{};
  DnsSdBrowseCallback onRecord;
  CallbackGate gate;  // Closed by Cancel: no call of onRecord begins after it.
  std::atomic<bool> cancelling{false};
  std::uint64_t number = 0;  // In the browse table until DNSAPI's ERROR_CANCELLED call.
};

struct ResolveContext {
  std::wstring queryName;
  DNS_SERVICE_RESOLVE_REQUEST request{};
  DNS_SERVICE_CANCEL cancel{};
  // Called by the one thread that releases the request from the resolve table.
  DnsSdResolveCallback done;
  std::uint64_t number = 0;  // In the resolve table until answered or cancelled.
};

// What DNSAPI may still call back into, for the whole process: its callbacks are plain
// functions that may come after the service that made the request is gone. DNSAPI is one
// per process, and so are its functions: the first table of them is kept to free what a late
// callback brings.
struct DnsApiCallbackState {
  CallbackContextTable<RegistrationContext> registrations;
  CallbackContextTable<BrowseContext> browses;
  CallbackContextTable<ResolveContext> resolves;

  void Adopt(const std::shared_ptr<const DnsApiFunctions>& functions) {
    std::lock_guard lock(mutex);
    if (!api) api = functions;
    assert(*api == *functions && "one DNSAPI per process");
  }
  const DnsApiFunctions& Api() {
    std::lock_guard lock(mutex);
    return *api;
  }

 private:
  std::mutex mutex;                            // Guards api.
  std::shared_ptr<const DnsApiFunctions> api;  // Set before the first request; kept.
};

DnsApiCallbackState& CallbackState() {
  // Never destroyed: DNSAPI's threads may call back while the process exits.
  static auto* state = new DnsApiCallbackState;
  return *state;
}

PVOID QueryContextOf(std::uint64_t number) {
  return reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(number));
}

std::uint64_t NumberOf(PVOID queryContext) {
  return reinterpret_cast<std::uintptr_t>(queryContext);
}

std::string_view WithoutFinalDot(std::string_view name) {
  return !name.empty() && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
}

// Every PTR record of the list owned by the browsed type, in list order: the list describes
// one discovered service, and nothing documents where in it the PTR stands.
std::vector<DnsSdBrowseRecord> BrowseAnswers(const DNS_RECORD* records,
                                             std::string_view serviceType) {
  std::vector<DnsSdBrowseRecord> answers;
  for (const DNS_RECORD* record = records; record != nullptr; record = record->pNext) {
    if (record->wType != DNS_TYPE_PTR || record->pName == nullptr ||
        record->Data.PTR.pNameHost == nullptr) {
      continue;
    }
    if (!EqualsIgnoringAsciiCase(WithoutFinalDot(Narrow(record->pName)),
                                 WithoutFinalDot(serviceType))) {
      continue;
    }
    answers.push_back({Narrow(record->Data.PTR.pNameHost), record->dwTtl});
  }
  return answers;
}

// Frees our instance and forgets the registration, once DNSAPI is done with both.
void ReleaseIfWithdrawn(RegistrationContext& context) {
  {
    std::lock_guard lock(context.mutex);
    if (!context.withdrawing || context.outstanding > 0 || context.keptForever) return;
  }
  DnsApiCallbackState& state = CallbackState();
  // Of two threads that get here, one finds it released already.
  if (state.registrations.Release(context.number)) state.Api().freeInstance(context.instance);
}

// Calls the resolve's callback, unless it has been called already, and forgets the resolve.
void FinishResolve(ResolveContext& context, std::uint32_t status, const DnsSdInstance* instance) {
  if (!CallbackState().resolves.Release(context.number)) return;
  const DnsSdResolveCallback done = std::move(context.done);
  if (done) done(status, instance);
}

VOID WINAPI OnRegisterComplete(DWORD status, PVOID queryContext, PDNS_SERVICE_INSTANCE instance) {
  DnsApiCallbackState& state = CallbackState();
  const std::shared_ptr<RegistrationContext> context =
      state.registrations.Find(NumberOf(queryContext));
  // DNSAPI owed nothing more. What it brings may be our own instance, freed already, so it
  // is left alone.
  if (!context) return;
  std::optional<DnsSdInstance> converted;
  if (instance != nullptr) {
    converted = InstanceFromDnsApi(*instance);
    // Our own instance is freed with the registration, never here.
    if (instance != context->instance) state.Api().freeInstance(instance);
  }
  if (context->done) context->done(status, converted ? &*converted : nullptr);
  {
    std::lock_guard lock(context->mutex);
    --context->outstanding;
  }
  ReleaseIfWithdrawn(*context);
}

VOID WINAPI OnBrowse(DWORD status, PVOID queryContext, PDNS_RECORD records) {
  DnsApiCallbackState& state = CallbackState();
  const std::uint64_t number = NumberOf(queryContext);
  const std::shared_ptr<BrowseContext> context = state.browses.Find(number);
  std::vector<DnsSdBrowseRecord> answers;
  if (context && status == ERROR_SUCCESS) answers = BrowseAnswers(records, context->serviceType);
  if (records != nullptr) state.Api().free(records, DnsFreeRecordList);
  if (!context) return;
  if (status == ERROR_CANCELLED) {
    // DnsServiceBrowseCancel's one further call, and DNSAPI's last for this browse. After
    // our own Cancel nothing went wrong, so nothing is handed on.
    state.browses.Release(number);
    if (context->cancelling) return;
  }
  if (status != ERROR_SUCCESS) {
    const std::optional<CallbackGate::Pass> pass = context->gate.Enter();
    if (pass) context->onRecord(status, nullptr);
    return;
  }
  for (const DnsSdBrowseRecord& answer : answers) {
    // Entered for each: the listener may cancel the browse from inside its callback.
    const std::optional<CallbackGate::Pass> pass = context->gate.Enter();
    if (!pass) return;
    context->onRecord(ERROR_SUCCESS, &answer);
  }
}

VOID WINAPI OnResolveComplete(DWORD status, PVOID queryContext, PDNS_SERVICE_INSTANCE instance) {
  DnsApiCallbackState& state = CallbackState();
  const std::shared_ptr<ResolveContext> context = state.resolves.Find(NumberOf(queryContext));
  std::optional<DnsSdInstance> converted;
  if (instance != nullptr) {
    if (context && status == ERROR_SUCCESS) converted = InstanceFromDnsApi(*instance);
    state.Api().freeInstance(instance);
  }
  if (context) FinishResolve(*context, status, converted ? &*converted : nullptr);
}

class DnsApiDnsSdService final : public DnsSdService {
 public:
  explicit DnsApiDnsSdService(std::shared_ptr<const DnsApiFunctions> functions)
      : api(std::move(functions)) {
    CallbackState().Adopt(api);
  }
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

    context->number = CallbackState().registrations.Add(context);
    context->request.Version = DNS_QUERY_REQUEST_VERSION1;
    context->request.InterfaceIndex = 0;  // Every interface.
    context->request.pServiceInstance = context->instance;
    context->request.pRegisterCompletionCallback = &OnRegisterComplete;
    context->request.pQueryContext = QueryContextOf(context->number);
    context->request.hCredentials = nullptr;
    context->request.unicastEnabled = FALSE;
    {
      std::lock_guard lock(context->mutex);
      ++context->outstanding;  // Counted first: the completion may come before the call returns.
    }
    const DWORD status = api->registerService(&context->request, nullptr);
    std::lock_guard lock(context->mutex);
    if (CompletionFollows(status)) {
      context->accepted = true;
    } else {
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
      // A registration DNSAPI never took is ours to free; one it took and would not give
      // back is not.
      context->keptForever = context->accepted;
    }
    ReleaseIfWithdrawn(*context);
    return status;
  }

  std::uint32_t Browse(const std::string& serviceType, DnsSdBrowseCallback onRecord,
                       DnsSdRequestId& requestId) override {
    auto context = std::make_shared<BrowseContext>();
    context->queryName = Utf8ToWideReplacing(serviceType);
    context->serviceType = serviceType;
    context->onRecord = std::move(onRecord);
    context->number = CallbackState().browses.Add(context);
    context->request.Version = DNS_QUERY_REQUEST_VERSION1;
    context->request.InterfaceIndex = 0;
    context->request.QueryName = context->queryName.c_str();
    context->request.pBrowseCallback = &OnBrowse;
    context->request.pQueryContext = QueryContextOf(context->number);
    const DNS_STATUS status = api->browse(&context->request, &context->cancel);
    if (!CompletionFollows(static_cast<DWORD>(status))) {
      CallbackState().browses.Release(context->number);
      return static_cast<std::uint32_t>(status);
    }
    std::lock_guard lock(mutex);
    requestId = ++nextId;
    browses[requestId] = context;
    return static_cast<std::uint32_t>(status);
  }

  std::uint32_t Resolve(const std::string& instanceName, DnsSdResolveCallback done,
                        DnsSdRequestId& requestId) override {
    DnsApiCallbackState& state = CallbackState();
    auto context = std::make_shared<ResolveContext>();
    context->queryName = Utf8ToWideReplacing(instanceName);
    context->done = std::move(done);
    context->number = state.resolves.Add(context);
    context->request.Version = DNS_QUERY_REQUEST_VERSION1;
    context->request.InterfaceIndex = 0;
    context->request.QueryName = context->queryName.data();
    context->request.pResolveCompletionCallback = &OnResolveComplete;
    context->request.pQueryContext = QueryContextOf(context->number);
    DnsSdRequestId id = 0;
    {
      std::lock_guard lock(mutex);
      // Answered ones are kept until here only for their cancel handle.
      std::erase_if(resolves, [&state](const auto& entry) {
        return !state.resolves.Find(entry.second->number);
      });
      id = ++nextId;
      resolves[id] = context;
    }
    const DNS_STATUS status = api->resolve(&context->request, &context->cancel);
    if (!CompletionFollows(static_cast<DWORD>(status))) {
      state.resolves.Release(context->number);  // No callback follows, and so no answer.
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
      browse->cancelling = true;
      // Its ERROR_CANCELLED call releases the context; when DNSAPI refuses the cancel and so
      // may call on, the context stays, with its gate closed.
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
