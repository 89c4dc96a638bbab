// The service's threads, callbacks and statuses, on both builds (under Wine too). The
// service runs on an interface name that no computer has, so nothing leaves this machine;
// traffic on a real link is the namespace tests' business.
#include "network/mdns/mdns_service.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/support/wait_until.h"

namespace Quillbay::Network {
namespace {

using Testing::WaitUntil;

MdnsServiceOptions Isolated() {
  MdnsServiceOptions options;
  options.interfaceNames = {"quillbay-no-such-interface"};
  options.hostLabel = "testhost";
  options.times.resolveTimeout = std::chrono::milliseconds(300);
  options.times.hostQueryTimeout = std::chrono::milliseconds(200);
  return options;
}

DnsSdInstance Desk() {
  DnsSdInstance instance;
  instance.instanceName = "abc._quillbay-clip._tcp.local";
  instance.port = 15040;
  instance.txt = {{"id", "abc"}, {"name", "Desk"}};
  return instance;
}

struct Completions {
  std::mutex mutex;
  std::vector<std::uint32_t> statuses;
  std::vector<DnsSdInstance> instances;
  std::size_t Count() {
    std::lock_guard lock(mutex);
    return statuses.size();
  }
  void Add(std::uint32_t status, const DnsSdInstance* instance) {
    std::lock_guard lock(mutex);
    statuses.push_back(status);
    instances.push_back(instance != nullptr ? *instance : DnsSdInstance{});
  }
};

TEST(MdnsServiceTest, RegistersWithdrawsAndStops) {
  auto service = CreateMdnsService(Isolated());
  EXPECT_EQ(service->Name(), "own multicast DNS layer");
  Completions done;
  const auto callback = [&](std::uint32_t status, const DnsSdInstance* instance) {
    done.Add(status, instance);
  };
  ASSERT_EQ(service->Register(Desk(), callback), kDnsRequestPending);
  EXPECT_EQ(service->Register(Desk(), callback), kDnsSdInvalidParameter) << "one at a time";
  ASSERT_TRUE(WaitUntil([&] { return done.Count() == 1; }));
  EXPECT_EQ(done.statuses[0], kDnsSdSuccess);
  EXPECT_EQ(done.instances[0].instanceName, "abc._quillbay-clip._tcp.local");
  EXPECT_EQ(done.instances[0].hostName, "testhost.local");
  EXPECT_EQ(done.instances[0].txt, Desk().txt);

  ASSERT_EQ(service->DeRegister(), kDnsRequestPending);
  ASSERT_TRUE(WaitUntil([&] { return done.Count() == 2; }));
  EXPECT_EQ(done.statuses[1], kDnsSdSuccess);
  EXPECT_EQ(service->DeRegister(), kDnsSdInvalidParameter) << "nothing left to withdraw";
  service.reset();
  EXPECT_EQ(done.Count(), 2u);
}

TEST(MdnsServiceTest, RefusesBadArguments) {
  auto service = CreateMdnsService(Isolated());
  DnsSdRequestId id = 0;
  DnsSdInstance noType = Desk();
  noType.instanceName = "abc.local";
  DnsSdInstance badTxt = Desk();
  badTxt.txt = {{"a=b", "1"}};
  EXPECT_EQ(service->Register(noType, nullptr), kDnsSdInvalidParameter);
  EXPECT_EQ(service->Register(badTxt, nullptr), kDnsSdInvalidParameter);
  EXPECT_EQ(service->Browse("", nullptr, id), kDnsSdInvalidParameter);
  EXPECT_EQ(service->Resolve("a..b", nullptr, id), kDnsSdInvalidParameter);
  EXPECT_EQ(service->Cancel(987654), kDnsSdInvalidParameter);
  std::vector<std::string> addresses;
  EXPECT_EQ(service->QueryHostAddresses("", addresses), kDnsSdInvalidParameter);
}

TEST(MdnsServiceTest, EachResolveCompletesExactlyOnce) {
  auto service = CreateMdnsService(Isolated());
  Completions cancelled, timedOut, stopped;
  DnsSdRequestId first = 0, second = 0, third = 0;
  const auto into = [](Completions& c) {
    return [&c](std::uint32_t status, const DnsSdInstance* instance) {
      EXPECT_EQ(instance, nullptr);
      c.Add(status, instance);
    };
  };
  ASSERT_EQ(service->Resolve("x._quillbay-clip._tcp.local", into(cancelled), first),
            kDnsRequestPending);
  ASSERT_EQ(service->Resolve("y._quillbay-clip._tcp.local", into(timedOut), second),
            kDnsRequestPending);
  EXPECT_NE(first, second);
  EXPECT_EQ(service->Cancel(first), kDnsSdSuccess);
  ASSERT_TRUE(WaitUntil([&] { return cancelled.Count() == 1 && timedOut.Count() == 1; }));
  EXPECT_EQ(cancelled.statuses[0], kDnsSdCancelled);
  EXPECT_EQ(timedOut.statuses[0], kDnsSdTimeout);
  EXPECT_EQ(service->Cancel(first), kDnsSdInvalidParameter) << "already complete";

  ASSERT_EQ(service->Resolve("z._quillbay-clip._tcp.local", into(stopped), third),
            kDnsRequestPending);
  service.reset();  // Stopping completes what is still open.
  EXPECT_EQ(stopped.Count(), 1u);
  EXPECT_EQ(stopped.statuses[0], kDnsSdCancelled);
  EXPECT_EQ(cancelled.Count(), 1u);
  EXPECT_EQ(timedOut.Count(), 1u);
}

TEST(MdnsServiceTest, HostQueryWithoutAnswerTimesOut) {
  auto service = CreateMdnsService(Isolated());
  std::vector<std::string> addresses;
  EXPECT_EQ(service->QueryHostAddresses("nobody.local", addresses), kDnsSdTimeout);
  EXPECT_TRUE(addresses.empty());
}

TEST(MdnsServiceTest, CancelEndsABrowseOnce) {
  auto service = CreateMdnsService(Isolated());
  DnsSdRequestId id = 0;
  ASSERT_EQ(service->Browse(
                "_quillbay-clip._tcp.local", [](std::uint32_t, const DnsSdBrowseRecord*) {}, id),
            kDnsRequestPending);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(service->Cancel(id), kDnsSdSuccess);
  EXPECT_EQ(service->Cancel(id), kDnsSdInvalidParameter);
}

}  // namespace
}  // namespace Quillbay::Network
