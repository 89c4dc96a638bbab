// The DNSAPI binding over a made-up DNSAPI: the real DnsService* functions are missing under
// Wine, so these fakes play DNSAPI, hand the service data that it owns in every callback, and
// check that each piece is freed exactly once and that late callbacks find their context.
#include "network/dns_sd/dnsapi_dns_sd_service_win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "network/addresses/ip_address_text.h"
#include "tests/network/support/running_under_wine_win.h"

namespace Quillbay::Network {
namespace {

// What the fake DNSAPI allocated and handed out, and what it was asked.
struct FakeDnsApi {
  std::mutex mutex;
  std::set<const void*> live;  // Handed-out instances and record lists not yet freed.
  int badFrees = 0;            // Frees of something not live (double or foreign frees).
  PDNS_SERVICE_INSTANCE constructed = nullptr;
  DWORD constructError = 0;  // When not 0, construction fails with this last error.
  DWORD registerStatus = kDnsRequestPending;
  DWORD deregisterStatus = kDnsRequestPending;
  PDNS_SERVICE_REGISTER_REQUEST registerRequest = nullptr;
  int deregistrations = 0;
  PDNS_SERVICE_BROWSE_REQUEST browseRequest = nullptr;
  int browseCancels = 0;
  bool cancelCallsBack = false;  // BrowseCancel calls the browse callback with ERROR_CANCELLED.
  std::vector<PDNS_SERVICE_RESOLVE_REQUEST> resolveRequests;
  int resolveCancels = 0;
  std::wstring queriedName;
  WORD queriedType = 0;
  DWORD queriedOptions = 0;
  DNS_STATUS queryStatus = ERROR_SUCCESS;
};

FakeDnsApi* fake = nullptr;  // The one the fake functions work on; set by the fixture.

wchar_t* CopyText(PCWSTR text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::wcslen(text);
  auto* copy = new wchar_t[length + 1];
  std::wmemcpy(copy, text, length + 1);
  return copy;
}

PDNS_SERVICE_INSTANCE NewInstance(PCWSTR name, PCWSTR host, const IP4_ADDRESS* ip4,
                                  const IP6_ADDRESS* ip6, WORD port, DWORD count, PCWSTR* keys,
                                  PCWSTR* values, DWORD interfaceIndex) {
  auto* instance = new DNS_SERVICE_INSTANCE{};
  instance->pszInstanceName = CopyText(name);
  instance->pszHostName = CopyText(host);
  if (ip4 != nullptr) instance->ip4Address = new IP4_ADDRESS(*ip4);
  if (ip6 != nullptr) instance->ip6Address = new IP6_ADDRESS(*ip6);
  instance->wPort = port;
  instance->dwPropertyCount = count;
  instance->keys = new PWSTR[count + 1]{};
  instance->values = new PWSTR[count + 1]{};
  for (DWORD i = 0; i < count; ++i) {
    instance->keys[i] = CopyText(keys[i]);
    instance->values[i] = CopyText(values[i]);
  }
  instance->dwInterfaceIndex = interfaceIndex;
  std::lock_guard lock(fake->mutex);
  fake->live.insert(instance);
  return instance;
}

void DeleteInstance(PDNS_SERVICE_INSTANCE instance) {
  delete[] instance->pszInstanceName;
  delete[] instance->pszHostName;
  delete instance->ip4Address;
  delete instance->ip6Address;
  for (DWORD i = 0; i < instance->dwPropertyCount; ++i) {
    delete[] instance->keys[i];
    delete[] instance->values[i];
  }
  delete[] instance->keys;
  delete[] instance->values;
  delete instance;
}

// A record list: each record's owner name and PTR target are owned by the list.
PDNS_RECORD NewRecord(WORD type, PCWSTR owner, PDNS_RECORD next) {
  auto* record = new DNS_RECORD{};
  record->wType = type;
  record->pName = CopyText(owner);
  record->pNext = next;
  return record;
}

void Publish(PDNS_RECORD list) {
  std::lock_guard lock(fake->mutex);
  fake->live.insert(list);
}

void DeleteRecords(PDNS_RECORD list) {
  while (list != nullptr) {
    PDNS_RECORD next = list->pNext;
    delete[] list->pName;
    if (list->wType == DNS_TYPE_PTR) delete[] list->Data.PTR.pNameHost;
    delete list;
    list = next;
  }
}

bool TakeLive(const void* pointer) {
  std::lock_guard lock(fake->mutex);
  if (fake->live.erase(pointer) == 1) return true;
  ++fake->badFrees;
  return false;
}

PDNS_SERVICE_INSTANCE WINAPI FakeConstruct(PCWSTR name, PCWSTR host, PIP4_ADDRESS ip4,
                                           PIP6_ADDRESS ip6, WORD port, WORD, WORD, DWORD count,
                                           PCWSTR* keys, PCWSTR* values) {
  if (fake->constructError != 0) {
    SetLastError(fake->constructError);
    return nullptr;
  }
  PDNS_SERVICE_INSTANCE instance = NewInstance(name, host, ip4, ip6, port, count, keys, values, 0);
  fake->constructed = instance;
  return instance;
}

VOID WINAPI FakeFreeInstance(PDNS_SERVICE_INSTANCE instance) {
  if (TakeLive(instance)) DeleteInstance(instance);
}

DWORD WINAPI FakeRegister(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL) {
  fake->registerRequest = request;
  return fake->registerStatus;
}

DWORD WINAPI FakeDeRegister(PDNS_SERVICE_REGISTER_REQUEST request, PDNS_SERVICE_CANCEL) {
  EXPECT_EQ(request, fake->registerRequest);
  ++fake->deregistrations;
  return fake->deregisterStatus;
}

DNS_STATUS WINAPI FakeBrowse(PDNS_SERVICE_BROWSE_REQUEST request, PDNS_SERVICE_CANCEL) {
  fake->browseRequest = request;
  return kDnsRequestPending;
}

// DNSAPI calls back on threads of its own.
template <typename Call>
void OnDnsApiThread(Call call) {
  std::thread thread(call);
  thread.join();
}

DNS_STATUS WINAPI FakeBrowseCancel(PDNS_SERVICE_CANCEL) {
  ++fake->browseCancels;
  if (fake->cancelCallsBack) {
    const DNS_SERVICE_BROWSE_REQUEST request = *fake->browseRequest;
    OnDnsApiThread(
        [&] { request.pBrowseCallback(ERROR_CANCELLED, request.pQueryContext, nullptr); });
  }
  return ERROR_SUCCESS;
}

DNS_STATUS WINAPI FakeResolve(PDNS_SERVICE_RESOLVE_REQUEST request, PDNS_SERVICE_CANCEL) {
  fake->resolveRequests.push_back(request);
  return kDnsRequestPending;
}

DNS_STATUS WINAPI FakeResolveCancel(PDNS_SERVICE_CANCEL) {
  ++fake->resolveCancels;
  return ERROR_SUCCESS;
}

DNS_STATUS WINAPI FakeQuery(PCWSTR name, WORD type, DWORD options, PIP4_ARRAY, PDNS_RECORD* results,
                            PVOID*) {
  fake->queriedName = name;
  fake->queriedType = type;
  fake->queriedOptions = options;
  // An A answer, a CNAME, then an AAAA answer; the list is handed over even with an error.
  PDNS_RECORD aaaa = NewRecord(DNS_TYPE_AAAA, name, nullptr);
  const std::uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  std::memcpy(&aaaa->Data.AAAA.Ip6Address, v6, sizeof v6);
  PDNS_RECORD cname = NewRecord(DNS_TYPE_CNAME, name, aaaa);
  PDNS_RECORD a = NewRecord(DNS_TYPE_A, name, cname);
  const std::uint8_t v4[4] = {192, 0, 2, 7};
  std::memcpy(&a->Data.A.IpAddress, v4, sizeof v4);
  Publish(a);
  *results = a;
  return fake->queryStatus;
}

VOID WINAPI FakeFree(PVOID data, DNS_FREE_TYPE type) {
  EXPECT_EQ(type, DnsFreeRecordList);
  if (TakeLive(data)) DeleteRecords(static_cast<PDNS_RECORD>(data));
}

std::shared_ptr<const DnsApiFunctions> FakeFunctions() {
  auto functions = std::make_shared<DnsApiFunctions>();
  functions->constructInstance = FakeConstruct;
  functions->freeInstance = FakeFreeInstance;
  functions->registerService = FakeRegister;
  functions->deregisterService = FakeDeRegister;
  functions->browse = FakeBrowse;
  functions->browseCancel = FakeBrowseCancel;
  functions->resolve = FakeResolve;
  functions->resolveCancel = FakeResolveCancel;
  functions->query = FakeQuery;
  functions->free = FakeFree;
  return functions;
}

PDNS_SERVICE_INSTANCE ResolvedPeer() {
  PCWSTR keys[] = {L"id", L"name", L"dangling"};
  PCWSTR values[] = {L"peer", L"B\u00fcro \u263a", nullptr};
  const IP4_ADDRESS ip4 = 0x0702'00C0;  // 192.0.2.7: network order in a little-endian DWORD.
  IP6_ADDRESS ip6{};
  ip6.IP6Byte[0] = 0xfe;
  ip6.IP6Byte[1] = 0x80;
  ip6.IP6Byte[15] = 1;
  return NewInstance(L"peer._quillbay-clip._tcp.local", L"peer.local", &ip4, &ip6, 15040, 3, keys,
                     values, 7);
}

class DnsApiDnsSdServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = &state; }
  void TearDown() override {
    service.reset();
    EXPECT_TRUE(state.live.empty()) << state.live.size() << " handed-out objects never freed";
    EXPECT_EQ(state.badFrees, 0);
    fake = nullptr;
  }

  FakeDnsApi state;
  std::unique_ptr<DnsSdService> service = MakeDnsApiDnsSdService(FakeFunctions());
};

TEST_F(DnsApiDnsSdServiceTest, RegistrationFreesEveryCompletionsInstanceAndItsOwnAfterWithdrawal) {
  DnsSdInstance published;
  published.instanceName = "B\xc3\xbcro._quillbay-clip._tcp.local";
  published.hostName = "desk.local";
  published.port = 15040;
  published.ipv4 = Ipv4Bytes{192, 0, 2, 1};
  published.ipv6 = Ipv6Bytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  published.txt = {{"id", "abc"}, {"name", "Desk"}, {"tls", "1"}};
  std::vector<std::string> completions;
  ASSERT_EQ(service->Register(published,
                              [&](std::uint32_t status, const DnsSdInstance* instance) {
                                completions.push_back(std::to_string(status) + " " +
                                                      (instance ? instance->instanceName : "-"));
                              }),
            kDnsRequestPending);

  ASSERT_NE(state.constructed, nullptr);
  EXPECT_EQ(InstanceFromDnsApi(*state.constructed), published) << "built from the portable record";
  ASSERT_NE(state.registerRequest, nullptr);
  EXPECT_EQ(state.registerRequest->Version, DNS_QUERY_REQUEST_VERSION1);
  EXPECT_EQ(state.registerRequest->InterfaceIndex, 0u);
  EXPECT_EQ(state.registerRequest->pServiceInstance, state.constructed);
  EXPECT_EQ(state.registerRequest->unicastEnabled, FALSE);

  DNS_SERVICE_REGISTER_REQUEST request = *state.registerRequest;
  OnDnsApiThread([&] {
    request.pRegisterCompletionCallback(ERROR_SUCCESS, request.pQueryContext, ResolvedPeer());
  });
  EXPECT_EQ(state.live.size(), 1u) << "the completion's instance is freed, ours is kept";

  EXPECT_EQ(service->DeRegister(), kDnsRequestPending);
  EXPECT_EQ(state.live.count(state.constructed), 1u) << "DNSAPI may still read it";
  OnDnsApiThread([&] {
    request.pRegisterCompletionCallback(ERROR_SUCCESS, request.pQueryContext, ResolvedPeer());
  });
  EXPECT_TRUE(state.live.empty());
  EXPECT_EQ(completions, (std::vector<std::string>{"0 peer._quillbay-clip._tcp.local",
                                                   "0 peer._quillbay-clip._tcp.local"}));
  EXPECT_EQ(service->DeRegister(), kDnsSdInvalidParameter) << "nothing left to withdraw";
}

TEST_F(DnsApiDnsSdServiceTest, WithdrawalThatFailsAtOnceKeepsWhatDnsApiMayStillHold) {
  std::vector<std::uint32_t> completions;
  ASSERT_EQ(service->Register(
                DnsSdInstance{},
                [&](std::uint32_t status, const DnsSdInstance*) { completions.push_back(status); }),
            kDnsRequestPending);
  DNS_SERVICE_REGISTER_REQUEST request = *state.registerRequest;
  OnDnsApiThread(
      [&] { request.pRegisterCompletionCallback(ERROR_SUCCESS, request.pQueryContext, nullptr); });
  state.deregisterStatus = ERROR_INVALID_PARAMETER;
  EXPECT_EQ(service->DeRegister(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
  service.reset();
  EXPECT_EQ(state.live.count(state.constructed), 1u) << "DNSAPI took it and never gave it back";

  // DNSAPI calls after all: the context is still there to take the call.
  OnDnsApiThread([&] {
    request.pRegisterCompletionCallback(ERROR_SUCCESS, request.pQueryContext, ResolvedPeer());
  });
  EXPECT_EQ(completions, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(state.live.size(), 1u) << "the late completion's own instance is freed";
  state.live.erase(state.constructed);  // Kept on purpose for the life of the process.
}

TEST_F(DnsApiDnsSdServiceTest, RegistrationRefusedAtOnceIsFreedWhenItsWithdrawalFails) {
  state.registerStatus = ERROR_INVALID_PARAMETER;
  state.deregisterStatus = ERROR_INVALID_PARAMETER;
  EXPECT_EQ(service->Register(DnsSdInstance{}, nullptr),
            static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(state.live.count(state.constructed), 1u) << "stays stored until the withdrawal";
  EXPECT_EQ(service->DeRegister(), static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(state.deregistrations, 1);
  EXPECT_TRUE(state.live.empty()) << "DNSAPI never took it";
}

TEST_F(DnsApiDnsSdServiceTest, ConstructionFailureReturnsTheErrorAndRegistersNothing) {
  state.constructError = ERROR_NOT_ENOUGH_MEMORY;
  EXPECT_EQ(service->Register(DnsSdInstance{}, nullptr),
            static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(state.registerRequest, nullptr);
  state.constructError = 0;
  EXPECT_EQ(service->Register(DnsSdInstance{}, nullptr), kDnsRequestPending)
      << "not left half-registered";
  EXPECT_EQ(service->Register(DnsSdInstance{}, nullptr), kDnsSdInvalidParameter) << "one at a time";
  // Completed, withdrawn by the service's destructor, and that completion comes after the
  // service is gone: everything is freed then.
  DNS_SERVICE_REGISTER_REQUEST request = *state.registerRequest;
  OnDnsApiThread(
      [&] { request.pRegisterCompletionCallback(ERROR_SUCCESS, request.pQueryContext, nullptr); });
  service.reset();
  EXPECT_EQ(state.live.size(), 1u);
  OnDnsApiThread(
      [&] { request.pRegisterCompletionCallback(ERROR_SUCCESS, request.pQueryContext, nullptr); });
}

// Browses "_quillbay-clip._tcp.local" and records what is handed on; `deliver` plays DNSAPI's
// browse callback with a record list built from a script.
class DnsApiBrowseTest : public DnsApiDnsSdServiceTest {
 protected:
  struct ScriptedRecord {
    WORD type;
    PCWSTR owner;
    PCWSTR target;  // For PTR records.
    DWORD ttl;
  };

  void StartBrowse() {
    auto alive = std::make_shared<int>(0);
    handlerAlive = alive;
    ASSERT_EQ(
        service->Browse(
            "_quillbay-clip._tcp.local",
            [this, alive](std::uint32_t status, const DnsSdBrowseRecord* record) {
              seen.push_back(std::to_string(status) + " " +
                             (record ? record->target + " " + std::to_string(record->ttl) : "-"));
            },
            id),
        kDnsRequestPending);
    ASSERT_NE(state.browseRequest, nullptr);
    request = *state.browseRequest;
  }

  void Deliver(DWORD status, std::initializer_list<ScriptedRecord> script) {
    PDNS_RECORD list = nullptr;
    for (auto it = std::rbegin(script); it != std::rend(script); ++it) {
      list = NewRecord(it->type, it->owner, list);
      list->dwTtl = it->ttl;
      if (it->type == DNS_TYPE_PTR) list->Data.PTR.pNameHost = CopyText(it->target);
    }
    if (list != nullptr) Publish(list);
    OnDnsApiThread([&] { request.pBrowseCallback(status, request.pQueryContext, list); });
  }

  static constexpr PCWSTR kType = L"_quillbay-clip._tcp.local";
  DnsSdRequestId id = 0;
  DNS_SERVICE_BROWSE_REQUEST request{};
  std::vector<std::string> seen;
  std::weak_ptr<int> handlerAlive;  // Expires once nothing holds the browse's callback.
};

TEST_F(DnsApiBrowseTest, HandsOnEveryPtrOfTheBrowsedTypeWhereverItStandsInTheList) {
  StartBrowse();
  EXPECT_EQ(std::wstring(request.QueryName), kType);
  EXPECT_EQ(request.Version, DNS_QUERY_REQUEST_VERSION1);

  Deliver(ERROR_SUCCESS, {{DNS_TYPE_SRV, L"a._quillbay-clip._tcp.local", nullptr, 120},
                          {DNS_TYPE_TEXT, L"a._quillbay-clip._tcp.local", nullptr, 120},
                          {DNS_TYPE_PTR, kType, L"Caf\u00e9._quillbay-clip._tcp.local", 120}});
  Deliver(ERROR_SUCCESS,
          {{DNS_TYPE_PTR, kType, L"b._quillbay-clip._tcp.local", 120},
           {DNS_TYPE_PTR, L"_Quillbay-Clip._TCP.local.", L"c._quillbay-clip._tcp.local", 0}});
  Deliver(ERROR_SUCCESS, {{DNS_TYPE_PTR, L"_other._tcp.local", L"d._other._tcp.local", 120},
                          {DNS_TYPE_SRV, L"b._quillbay-clip._tcp.local", nullptr, 120}});
  Deliver(ERROR_TIMEOUT, {});
  EXPECT_EQ(seen, (std::vector<std::string>{"0 Caf\xc3\xa9._quillbay-clip._tcp.local 120",
                                            "0 b._quillbay-clip._tcp.local 120",
                                            "0 c._quillbay-clip._tcp.local 0", "1460 -"}))
      << "owners compare ignoring case and a final dot; another type's PTR is not an answer";
}

// DnsServiceBrowseCancel "causes one further invocation of the browse callback, with status
// ERROR_CANCELLED", during the cancel or after it.
TEST_F(DnsApiBrowseTest, CancelIsAnsweredOnceWithErrorCancelledWhichReleasesTheBrowse) {
  for (const bool duringCancel : {true, false}) {
    SCOPED_TRACE(duringCancel ? "called back during the cancel" : "called back after it");
    service = MakeDnsApiDnsSdService(FakeFunctions());
    seen.clear();
    state.cancelCallsBack = duringCancel;
    StartBrowse();
    Deliver(ERROR_SUCCESS, {{DNS_TYPE_PTR, kType, L"a._quillbay-clip._tcp.local", 120}});
    EXPECT_EQ(service->Cancel(id), static_cast<std::uint32_t>(ERROR_SUCCESS));
    EXPECT_EQ(handlerAlive.expired(), duringCancel) << "kept until DNSAPI's last call";
    if (!duringCancel) Deliver(ERROR_CANCELLED, {});
    EXPECT_TRUE(handlerAlive.expired());

    // Anything later finds the browse gone: its records are freed and nothing is handed on.
    Deliver(ERROR_SUCCESS, {{DNS_TYPE_PTR, kType, L"late._quillbay-clip._tcp.local", 120}});
    Deliver(ERROR_CANCELLED, {});
    EXPECT_EQ(seen, std::vector<std::string>{"0 a._quillbay-clip._tcp.local 120"})
        << "our own cancel is not reported as a failure";
  }
}

TEST_F(DnsApiBrowseTest, ErrorCancelledWithoutOurCancelIsReportedAndEndsTheBrowse) {
  StartBrowse();
  Deliver(ERROR_CANCELLED, {});
  EXPECT_EQ(seen, std::vector<std::string>{"1223 -"});
  Deliver(ERROR_SUCCESS, {{DNS_TYPE_PTR, kType, L"late._quillbay-clip._tcp.local", 120}});
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(service->Cancel(id), static_cast<std::uint32_t>(ERROR_SUCCESS));
  service.reset();
  EXPECT_TRUE(handlerAlive.expired());
}

TEST_F(DnsApiBrowseTest, NothingIsHandedOnOnceCancelOrTheServiceIsGone) {
  StartBrowse();
  EXPECT_EQ(service->Cancel(id), static_cast<std::uint32_t>(ERROR_SUCCESS));
  EXPECT_EQ(state.browseCancels, 1);
  Deliver(ERROR_SUCCESS, {{DNS_TYPE_PTR, kType, L"late._quillbay-clip._tcp.local", 120}});
  service.reset();
  Deliver(ERROR_SUCCESS, {{DNS_TYPE_PTR, kType, L"later._quillbay-clip._tcp.local", 120}});
  Deliver(ERROR_CANCELLED, {});
  EXPECT_TRUE(seen.empty());
}

TEST_F(DnsApiDnsSdServiceTest, ResolveConvertsTheAnswerAndFreesIt) {
  std::vector<DnsSdInstance> answers;
  std::vector<std::uint32_t> statuses;
  DnsSdRequestId id = 0;
  ASSERT_EQ(service->Resolve(
                "peer._quillbay-clip._tcp.local",
                [&](std::uint32_t status, const DnsSdInstance* instance) {
                  statuses.push_back(status);
                  if (instance != nullptr) answers.push_back(*instance);
                },
                id),
            kDnsRequestPending);
  ASSERT_EQ(state.resolveRequests.size(), 1u);
  const DNS_SERVICE_RESOLVE_REQUEST request = *state.resolveRequests[0];
  EXPECT_EQ(std::wstring(request.QueryName), L"peer._quillbay-clip._tcp.local");
  OnDnsApiThread([&] {
    request.pResolveCompletionCallback(ERROR_SUCCESS, request.pQueryContext, ResolvedPeer());
  });

  ASSERT_EQ(answers.size(), 1u);
  const DnsSdInstance& answer = answers[0];
  EXPECT_EQ(answer.instanceName, "peer._quillbay-clip._tcp.local");
  EXPECT_EQ(answer.hostName, "peer.local");
  EXPECT_EQ(answer.port, 15040);
  EXPECT_EQ(answer.interfaceIndex, 7u);
  EXPECT_EQ(answer.ipv4, (Ipv4Bytes{192, 0, 2, 7}));
  EXPECT_EQ(answer.ipv6, (Ipv6Bytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(answer.txt,
            (std::vector<DnsSdTxtProperty>{{"id", "peer"}, {"name", "B\xc3\xbcro \xe2\x98\xba"}}))
      << "a property without a value is skipped";
  EXPECT_EQ(statuses, std::vector<std::uint32_t>{0});
}

// DnsServiceResolve: "the resolve callback will be invoked for each result". The first answers;
// the others, before or after the resolve is forgotten, only free what they bring.
TEST_F(DnsApiDnsSdServiceTest, EveryCompletionOfOneResolveAfterTheFirstOnlyFrees) {
  std::vector<std::string> answers;
  auto record = [&](std::uint32_t status, const DnsSdInstance* instance) {
    answers.push_back(std::to_string(status) + " " + (instance ? instance->hostName : "-"));
  };
  DnsSdRequestId id = 0;
  ASSERT_EQ(service->Resolve("peer._quillbay-clip._tcp.local", record, id), kDnsRequestPending);
  const DNS_SERVICE_RESOLVE_REQUEST request = *state.resolveRequests[0];
  auto complete = [&](DWORD status) {
    OnDnsApiThread(
        [&] { request.pResolveCompletionCallback(status, request.pQueryContext, ResolvedPeer()); });
  };
  complete(ERROR_SUCCESS);
  complete(ERROR_SUCCESS);
  // A later resolve forgets the answered one; then the service goes.
  DnsSdRequestId other = 0;
  ASSERT_EQ(service->Resolve("other._quillbay-clip._tcp.local", record, other), kDnsRequestPending);
  complete(ERROR_SUCCESS);
  EXPECT_EQ(service->Cancel(id), kDnsSdInvalidParameter) << "answered and forgotten";
  service.reset();
  complete(ERROR_SUCCESS);
  complete(ERROR_CANCELLED);
  EXPECT_EQ(answers, (std::vector<std::string>{"0 peer.local", "1223 -"}))
      << "the first completion answers; the other resolve ends with the service";
}

TEST_F(DnsApiDnsSdServiceTest, CancelledResolveCompletesOnceAndLateCompletionsOnlyFree) {
  std::vector<std::uint32_t> statuses;
  auto record = [&](std::uint32_t status, const DnsSdInstance*) { statuses.push_back(status); };
  DnsSdRequestId first = 0;
  DnsSdRequestId second = 0;
  ASSERT_EQ(service->Resolve("a._quillbay-clip._tcp.local", record, first), kDnsRequestPending);
  ASSERT_EQ(service->Resolve("b._quillbay-clip._tcp.local", record, second), kDnsRequestPending);
  const DNS_SERVICE_RESOLVE_REQUEST a = *state.resolveRequests[0];
  const DNS_SERVICE_RESOLVE_REQUEST b = *state.resolveRequests[1];

  EXPECT_EQ(service->Cancel(first), static_cast<std::uint32_t>(ERROR_SUCCESS));
  EXPECT_EQ(state.resolveCancels, 1);
  OnDnsApiThread(
      [&] { a.pResolveCompletionCallback(ERROR_CANCELLED, a.pQueryContext, ResolvedPeer()); });
  EXPECT_EQ(statuses, std::vector<std::uint32_t>{kDnsSdCancelled});

  // The service goes while the second resolve is open; its completion comes afterwards.
  service.reset();
  EXPECT_EQ(statuses, (std::vector<std::uint32_t>{kDnsSdCancelled, kDnsSdCancelled}));
  OnDnsApiThread(
      [&] { b.pResolveCompletionCallback(ERROR_SUCCESS, b.pQueryContext, ResolvedPeer()); });
  EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(DnsApiDnsSdServiceTest, HostQueryAsksMulticastDnsAndFreesTheAnswer) {
  std::vector<std::string> addresses;
  EXPECT_EQ(service->QueryHostAddresses("peer.local", addresses), 0u);
  EXPECT_EQ(state.queriedName, L"peer.local");
  EXPECT_EQ(state.queriedType, DNS_TYPE_AAAA);
  EXPECT_EQ(state.queriedOptions, 0x1400u);
  EXPECT_EQ(addresses, (std::vector<std::string>{"192.0.2.7", "2001:db8::7"}));

  state.queryStatus = DNS_ERROR_RCODE_NAME_ERROR;
  addresses.clear();
  EXPECT_EQ(service->QueryHostAddresses("peer.local", addresses),
            static_cast<std::uint32_t>(DNS_ERROR_RCODE_NAME_ERROR));
  EXPECT_TRUE(addresses.empty());
}

TEST(DnsApiBindingTest, FindsTheFunctionsOrNamesTheFirstMissingOne) {
  std::string missing;
  const std::shared_ptr<const DnsApiFunctions> functions = BindDnsApiFunctions(missing);
  if (Testing::RunningUnderWine()) {
    EXPECT_EQ(functions, nullptr);
    EXPECT_EQ(missing, "DnsServiceConstructInstance");
  } else if (functions == nullptr) {
    EXPECT_EQ(missing.rfind("DnsService", 0), 0u) << "only Windows before 10 1809 lacks them";
  } else {
    EXPECT_TRUE(missing.empty());
    EXPECT_NE(functions->resolveCancel, nullptr);
    EXPECT_NE(functions->free, nullptr);
  }
}

}  // namespace
}  // namespace Quillbay::Network
