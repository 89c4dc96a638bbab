// The asking half of the engine with made-up time: browse queries and reports, resolves and
// host queries.
#include <gtest/gtest.h>

#include "tests/network/support/mdns_test_support.h"

namespace Quillbay::Network {
namespace {

using namespace MdnsTesting;

// Steers the engine's browses, resolves and host queries with times written into the calls, so
// that delays, expiries and limits can be checked to the millisecond. A test builds an engine with
// two links, starts a request, feeds it records through Deliver, moves time on with Poll, and
// reads the resulting packets and events with Take. Take hands over what has gathered since the
// previous Take, so a bare Take(engine) clears the way for the next check. Because the outbox is
// shared by all requests of an engine, an expectation of one event also says that nothing else was
// reported.
constexpr const char* kType = "_quillbay-clip._tcp.local";
constexpr const char* kAbc = "abc._quillbay-clip._tcp.local";
// BrowseReports insists on this id, so a test that runs a second request beside a browse must give
// it another one, such as kId + 1.
constexpr DnsSdRequestId kId = 7;

// The links get the interface indexes 2 and 3, which is what Peer(2) and Peer(3) refer to below,
// and why a query shows up as two packets. Without randomness the random delays are fixed, so that
// tests can name exact times.
MdnsEngine Engine() {
  MdnsEngine engine(NoRandomness(), "me");
  engine.SetInterfaces({LinkTwo(), LinkThree()}, kStart);
  return engine;
}

// Boils the outbox down to pairs of instance name and lifetime, in the order of the events; a
// lifetime of 0 means the instance is gone. An event of another kind or request fails the calling
// test here, but the pairs are still returned.
std::vector<std::pair<std::string, std::uint32_t>> BrowseReports(const MdnsOutbox& out) {
  std::vector<std::pair<std::string, std::uint32_t>> reports;
  for (const MdnsEvent& event : out.events) {
    EXPECT_EQ(event.kind, MdnsEvent::Kind::kBrowse);
    EXPECT_EQ(event.requestId, kId);
    reports.emplace_back(event.browseRecord.target, event.browseRecord.ttl);
  }
  return reports;
}

TEST(MdnsQuerierTest, BrowseQueriesBackOffFromOneSecondToAnHour) {
  MdnsEngine engine = Engine();
  ASSERT_EQ(engine.Browse(kId, kType, kStart), kDnsRequestPending);
  std::vector<std::int64_t> gaps;  // Seconds between queries, after the first.
  MdnsTime last{};
  for (int i = 0; i < 16; ++i) {
    // Polling exactly when the engine asks to be woken makes each round send one query. No records
    // are delivered in this test, so no expiry can cause a wake-up in between.
    const MdnsTime at = engine.NextWake().value();
    engine.Poll(at);
    const MdnsOutbox out = Take(engine);
    ASSERT_EQ(out.packets.size(), 2u) << "one query per interface";
    EXPECT_EQ(out.packets[0].message.questions.at(0).type, kDnsTypePtr);
    if (i == 0) {
      EXPECT_EQ(at, kStart + milliseconds(20)) << "the first query waits 20-120 ms";
    } else {
      // The first round has no predecessor, so 16 queries give 15 gaps.
      gaps.push_back(std::chrono::duration_cast<seconds>(at - last).count());
    }
    last = at;
  }
  // The gap doubles from 1 s to 2,048 s; the next doubling would give 4,096 s, so it is held at
  // 3,600 s from there on.
  const std::vector<std::int64_t> expected = {1,   2,   4,    8,    16,   32,   64,  128,
                                              256, 512, 1024, 2048, 3600, 3600, 3600};
  EXPECT_EQ(gaps, expected);
}

TEST(MdnsQuerierTest, BrowseQueriesCarryKnownAnswersOfTheirLink) {
  MdnsEngine engine = Engine();
  engine.Browse(kId, kType, kStart);
  // The pointer arrives before the first query leaves at 20 ms, so that very query can already
  // carry it as a known answer.
  Deliver(engine, Response({PtrRecord(kType, kAbc, 4500)}), Peer(3), kStart);
  engine.Poll(kStart + milliseconds(20));
  const MdnsOutbox out = Take(engine);
  ASSERT_EQ(out.packets.size(), 2u);
  for (const MdnsOutgoing& packet : out.packets) {
    SCOPED_TRACE(packet.interfaceIndex);
    if (packet.interfaceIndex == 3) {
      ASSERT_EQ(packet.message.answers.size(), 1u);
      EXPECT_EQ(DnsNameToText(packet.message.answers[0].target), kAbc);
      // After 20 ms, 4,499.98 s of the 4,500 s are left, and the fraction is dropped.
      EXPECT_EQ(packet.message.answers[0].ttl, 4499u) << "the lifetime left, in whole seconds";
    } else {
      EXPECT_TRUE(packet.message.answers.empty()) << "link 2 never heard of it";
    }
  }
}

TEST(MdnsQuerierTest, BrowseReportsArrivalsChangesGoodbyesAndExpiry) {
  MdnsEngine engine = Engine();
  // Delivered before the browse starts: Browse itself has to report what is cached, without
  // waiting for a Poll or a new packet.
  Deliver(engine, Response({PtrRecord(kType, kAbc, 4500)}), Peer(2), kStart);
  engine.Browse(kId, kType, kStart);
  using Reports = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{kAbc, 4500}})) << "what the cache knew";

  const std::string def = "def._quillbay-clip._tcp.local";
  // def arrives at 1 s and lives 10 s, which sets its expiry at 11 s below. abc is now known on
  // both links, which matters for the goodbyes at the end.
  Deliver(engine, Response({PtrRecord(kType, def, 10), PtrRecord(kType, kAbc, 4500)}), Peer(3),
          kStart + seconds(1));
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{def, 10}}))
      << "abc again on another link is no news";

  Deliver(engine, Response({TxtRecord(kAbc, {"v=1"})}), Peer(2), kStart + seconds(2));
  // The report repeats the pointer's lifetime of 4,500 s, not anything of the TXT record: to the
  // receiver it looks like another arrival of the same instance.
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{kAbc, 4500}})) << "a TXT: resolve again";
  Deliver(engine, Response({TxtRecord(kAbc, {"v=1"})}), Peer(2), kStart + seconds(3));
  EXPECT_TRUE(Take(engine).events.empty()) << "the same TXT is no news";
  Deliver(engine, Response({TxtRecord(kAbc, {"v=2"})}), Peer(2), kStart + seconds(4));
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{kAbc, 4500}})) << "new TXT: resolve again";

  engine.Poll(kStart + seconds(11) - milliseconds(1));
  EXPECT_TRUE(Take(engine).events.empty());
  engine.Poll(kStart + seconds(11));
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{def, 0}})) << "expired";

  // A lifetime of 0 is a goodbye. It withdraws the pointer of the link it came from, so abc counts
  // as present until link 3 has said goodbye too.
  Deliver(engine, Response({PtrRecord(kType, kAbc, 0)}), Peer(2), kStart + seconds(12));
  EXPECT_TRUE(Take(engine).events.empty()) << "still announced on link 3";
  Deliver(engine, Response({PtrRecord(kType, kAbc, 0)}), Peer(3), kStart + seconds(12));
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{kAbc, 0}})) << "goodbye on every link";

  EXPECT_TRUE(engine.Cancel(kId));
  // def has expired and would be news to a running browse, so the silence shows that the cancel
  // took hold. It also shows that a cancelled browse, unlike a cancelled resolve, ends without an
  // event of its own.
  Deliver(engine, Response({PtrRecord(kType, def, 120)}), Peer(3), kStart + seconds(13));
  EXPECT_TRUE(Take(engine).events.empty()) << "cancelled";
}

TEST(MdnsQuerierTest, InstancesDroppedForTheLimitAreForgottenNotReportedGone) {
  MdnsEngine engine = Engine();
  engine.Browse(kId, kType, kStart);
  using Reports = std::vector<std::pair<std::string, std::uint32_t>>;
  const auto instance = [](std::size_t n) { return "i" + std::to_string(n) + "." + kType; };
  const std::size_t limit = MdnsCache::kDefaultMaxRecordsPerName;
  // Fills the type's name to the limit exactly. The arrivals are a millisecond apart, so i0 is
  // clearly the oldest and the first to make room, followed by i1.
  for (std::size_t n = 0; n < limit; ++n) {
    Deliver(engine, Response({PtrRecord(kType, instance(n), 4500)}), Peer(2),
            kStart + milliseconds(n));
  }
  EXPECT_EQ(Take(engine).events.size(), limit);

  Deliver(engine, Response({PtrRecord(kType, "late." + std::string(kType), 4500)}), Peer(2),
          kStart + seconds(1));
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{"late." + std::string(kType), 4500}}))
      << "i0 made room without a departure: nobody withdrew it";
  EXPECT_EQ(engine.Querier().Cache().Find(Name(kType), kDnsTypePtr).size(), limit);

  // i0 is reported although it was reported once before: when it was dropped, the browse forgot it
  // as well. Had it stayed on the browse's list, its return would pass as no news and the receiver
  // would miss it.
  Deliver(engine, Response({PtrRecord(kType, instance(0), 4500)}), Peer(2), kStart + seconds(2));
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{instance(0), 4500}})) << "back again, i1 out";

  // A report its receiver never got is forgotten the same way.
  engine.ForgetBrowseInstance(kId, instance(2));
  // i3 was not forgotten, so it stays silent: forgetting touches the named instance alone. i2 is
  // still in the cache, yet its next announcement is reported, because what the browse has
  // reported is remembered apart from what is cached.
  Deliver(engine, Response({PtrRecord(kType, instance(3), 4500)}), Peer(2), kStart + seconds(3));
  EXPECT_TRUE(Take(engine).events.empty()) << "i3 is no news";
  Deliver(engine, Response({PtrRecord(kType, instance(2), 4500)}), Peer(2), kStart + seconds(3));
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{instance(2), 4500}}));
}

// A peer that crashes and starts again announces its service on another port. Whatever the
// cache made of the old announcement meanwhile, the browse reports the instance again, so that
// its receiver resolves it anew and connects to the new port.
TEST(MdnsQuerierTest, AnInstanceIsReportedAgainWhenItsServiceOrHostChanges) {
  struct Case {
    const char* why;
    seconds after;  // From the first announcement.
    std::vector<DnsRecord> announced;
    bool reported;
  };
  // This host is announced at the start too, so its later address is a real change. It must stay
  // silent because abc's SRV record names desk.local, not this host.
  const std::string other = "other.local";
  // At 130 s the pointer, good for 4,500 s, is still held while the SRV record has lapsed, so it
  // is the return of the service that makes the news. The rows that announce a lone SRV or address
  // record show that no new pointer is needed for a report.
  const Case cases[] = {
      {"the SRV record came back on a new port after the old one expired",
       seconds(130),
       {PtrRecord(kType, kAbc, 4500), SrvRecord(kAbc, "desk.local", 2), TxtRecord(kAbc, {"id=abc"}),
        AddressRecord("desk.local", "fe80::3")},
       true},
      {"the SRV record came back unchanged after it expired",
       seconds(130),
       {SrvRecord(kAbc, "desk.local", 1)},
       true},
      {"the SRV record was replaced by one with a new port",
       seconds(5),
       {SrvRecord(kAbc, "desk.local", 2)},
       true},
      {"its host announced a new address",
       seconds(5),
       {AddressRecord("desk.local", "fe80::4")},
       true},
      {"the same announcement again",
       seconds(5),
       {PtrRecord(kType, kAbc, 4500), SrvRecord(kAbc, "desk.local", 1), TxtRecord(kAbc, {"id=abc"}),
        AddressRecord("desk.local", "fe80::3")},
       false},
      {"another host announced a new address",
       seconds(5),
       {AddressRecord(other, "fe80::9")},
       false},
  };
  using Reports = std::vector<std::pair<std::string, std::uint32_t>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MdnsEngine engine = Engine();
    engine.Browse(kId, kType, kStart);
    Deliver(engine,
            Response({PtrRecord(kType, kAbc, 4500), SrvRecord(kAbc, "desk.local", 1),
                      TxtRecord(kAbc, {"id=abc"}), AddressRecord("desk.local", "fe80::3"),
                      AddressRecord(other, "fe80::8")}),
            Peer(2), kStart);
    EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{kAbc, 4500}}));
    // Stopping a millisecond short of the second announcement lets due expiries happen first. The
    // Take after it throws away whatever they caused, so the reports checked below come from the
    // announcement alone.
    engine.Poll(kStart + c.after - milliseconds(1));
    Take(engine);
    Deliver(engine, Response(c.announced), Peer(2), kStart + c.after);
    const MdnsOutbox out = Take(engine);
    EXPECT_EQ(BrowseReports(out), (c.reported ? Reports{{kAbc, 4500}} : Reports{}));
  }
}

// A resolve that nobody answered makes its receiver drop the device: the instance's next
// announcement must report it again, even when nothing in it changed.
TEST(MdnsQuerierTest, AnInstanceThatCouldNotBeResolvedIsReportedAgainWhenNextAnnounced) {
  MdnsEngine engine = Engine();
  engine.Browse(kId, kType, kStart);
  Deliver(engine, Response({PtrRecord(kType, kAbc, 4500)}), Peer(2), kStart);
  Take(engine);
  engine.Resolve(kId + 1, kAbc, kStart);
  engine.Poll(kStart + seconds(5));
  const MdnsOutbox timedOut = Take(engine);
  // One event means that the browse does not report the instance as gone when the resolve gives
  // up; it merely stops counting it as known.
  ASSERT_EQ(timedOut.events.size(), 1u);
  EXPECT_EQ(timedOut.events[0].status, kDnsSdTimeout);

  // The same pointer with the same lifetime, long before its expiry, would normally be no news.
  // The failed resolve is what makes it a report.
  Deliver(engine, Response({PtrRecord(kType, kAbc, 4500)}), Peer(2), kStart + seconds(6));
  using Reports = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{kAbc, 4500}}));
}

// After a failed connect the cached answer is suspect: a fresh resolve asks the link without
// known answers and completes only with what arrives after it started.
TEST(MdnsQuerierTest, AFreshResolveTakesOnlyWhatArrivesAfterItsStart) {
  struct Case {
    const char* why;
    bool fresh;
    bool completesFromCache;
  };
  for (const Case& c : {Case{"ordinary", false, true}, Case{"fresh", true, false}}) {
    SCOPED_TRACE(c.why);
    MdnsEngine engine = Engine();
    Deliver(engine,
            Response({SrvRecord(kAbc, "desk.local", 1), TxtRecord(kAbc, {"id=abc"}),
                      AddressRecord("desk.local", "fe80::3")}),
            Peer(2), kStart);
    // Ten seconds after the records arrived they are still cached, so both cases start from the
    // same knowledge and differ in the fresh flag alone. The ordinary resolve completes inside
    // this call, without a Poll.
    engine.Resolve(kId, kAbc, kStart + seconds(10), c.fresh);
    MdnsOutbox out = Take(engine);
    if (c.completesFromCache) {
      ASSERT_EQ(out.events.size(), 1u);
      EXPECT_EQ(out.events[0].instance.port, 1);
      EXPECT_TRUE(out.packets.empty());
      continue;
    }
    EXPECT_TRUE(out.events.empty());
    ASSERT_EQ(out.packets.size(), 2u) << "one query per interface";
    for (const MdnsOutgoing& packet : out.packets) {
      std::vector<std::uint16_t> types;
      for (const DnsQuestion& q : packet.message.questions) types.push_back(q.type);
      EXPECT_EQ(types, (std::vector<std::uint16_t>{kDnsTypeSrv, kDnsTypeTxt}));
      EXPECT_TRUE(packet.message.answers.empty()) << "no known answers";
    }
    // The TXT record is the same as the cached one and still counts, since what matters is that it
    // arrived after the start, not that it changed. No address is sent: a fresh resolve accepts
    // the cached one.
    Deliver(engine, Response({SrvRecord(kAbc, "desk.local", 2), TxtRecord(kAbc, {"id=abc"})}),
            Peer(2), kStart + seconds(10) + milliseconds(20));
    out = Take(engine);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].status, kDnsSdSuccess);
    EXPECT_EQ(out.events[0].instance.port, 2) << "the port announced now";
    EXPECT_EQ(out.events[0].instance.ipv6, ParseIpv6Address("fe80::3")) << "cached address";
  }
}

TEST(MdnsQuerierTest, ACacheFlushPointerRetiresTheOtherInstancesOfItsLink) {
  MdnsEngine engine = Engine();
  engine.Browse(kId, kType, kStart);
  const std::string def = "def._quillbay-clip._tcp.local";
  Deliver(engine, Response({PtrRecord(kType, kAbc, 4500)}), Peer(2), kStart);
  Take(engine);
  DnsRecord flushing = PtrRecord(kType, def, 4500);
  flushing.cacheFlush = true;
  // Two seconds lie between the pointers because RFC 6762 lets a cache flush spare records
  // received within the last second. The newcomer is reported before the departure, and both come
  // with the packet itself.
  Deliver(engine, Response({flushing}), Peer(2), kStart + seconds(2));
  using Reports = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(BrowseReports(Take(engine)), (Reports{{def, 4500}, {kAbc, 0}}));
}

TEST(MdnsQuerierTest, ResponsesFromAnotherPortAreNotMulticastDns) {
  MdnsEngine engine = Engine();
  engine.Browse(kId, kType, kStart);
  const std::vector<std::uint8_t> bytes = EncodeDnsMessage(Response({PtrRecord(kType, kAbc, 120)}));
  // Multicast DNS responses come from port 5353, and this one claims 40000. The pointer would be
  // news to the running browse, so the engine must turn down the whole packet, not just fail to
  // find a use for it.
  EXPECT_FALSE(engine.HandlePacket(bytes.data(), bytes.size(), Peer(2, 40000), kStart));
  EXPECT_TRUE(Take(engine).events.empty());
}

TEST(MdnsQuerierTest, ResolveCompletesWithTheServiceAndTheAddressesOfItsLink) {
  MdnsEngine engine = Engine();
  ASSERT_EQ(engine.Resolve(kId, kAbc, kStart), kDnsRequestPending);
  MdnsOutbox out = Take(engine);
  ASSERT_FALSE(out.packets.empty());
  std::vector<std::uint16_t> types;
  for (const DnsQuestion& q : out.packets[0].message.questions) types.push_back(q.type);
  EXPECT_EQ(types, (std::vector<std::uint16_t>{kDnsTypeSrv, kDnsTypeTxt}));

  // Another link's copy of the host arrives first; the service answers on link 3.
  Deliver(engine, Response({AddressRecord("desk.local", "fe80::2")}), Peer(2), kStart);
  // The SRV record decides the link: it arrives on link 3, so the result must carry index 3 and
  // the addresses heard there. fe80::2 from link 2 must not slip in, as a link-local address means
  // nothing on another link.
  DnsMessage answer = Response(
      {SrvRecord(kAbc, "desk.local", 15040), TxtRecord(kAbc, {"id=abc", "name=Desk", "tls=1"})});
  answer.additionals = {AddressRecord("desk.local", "169.254.3.5"),
                        AddressRecord("desk.local", "fe80::3")};
  Deliver(engine, answer, Peer(3), kStart + milliseconds(5));
  out = Take(engine);
  ASSERT_EQ(out.events.size(), 1u);
  const MdnsEvent& done = out.events[0];
  EXPECT_EQ(done.kind, MdnsEvent::Kind::kResolve);
  EXPECT_EQ(done.status, kDnsSdSuccess);
  EXPECT_EQ(done.instance.instanceName, kAbc);
  EXPECT_EQ(done.instance.hostName, "desk.local");
  EXPECT_EQ(done.instance.port, 15040);
  EXPECT_EQ(done.instance.interfaceIndex, 3u);
  EXPECT_EQ(done.instance.txt,
            (std::vector<DnsSdTxtProperty>{{"id", "abc"}, {"name", "Desk"}, {"tls", "1"}}));
  EXPECT_EQ(done.instance.ipv6, ParseIpv6Address("fe80::3"));
  EXPECT_EQ(done.instance.ipv4, (std::array<std::uint8_t, 4>{169, 254, 3, 5}));
  // Ten seconds is past the 5 s limit of a resolve, so this also shows that no timeout follows a
  // success.
  engine.Poll(kStart + seconds(10));
  EXPECT_TRUE(Take(engine).events.empty()) << "completed once";
}

TEST(MdnsQuerierTest, ResolveWithoutAddressesAsksForThemThenCompletesWithout) {
  MdnsEngine engine = Engine();
  engine.Resolve(kId, kAbc, kStart);
  // Clears the SRV and TXT queries, so that the packets examined next are the ones asking for the
  // host's addresses.
  Take(engine);
  Deliver(engine, Response({SrvRecord(kAbc, "desk.local", 1), TxtRecord(kAbc, {})}), Peer(2),
          kStart + milliseconds(10));
  MdnsOutbox out = Take(engine);
  EXPECT_TRUE(out.events.empty());
  ASSERT_FALSE(out.packets.empty());
  EXPECT_EQ(out.packets[0].message.questions.at(0).type, kDnsTypeAaaa);
  EXPECT_EQ(DnsNameToText(out.packets[0].message.questions.at(0).name), "desk.local");
  // The wait for addresses lasts 1 s from the arrival of the service at 10 ms, hence 1,010 ms.
  // After that the resolve succeeds without an address, and the caller has to cope with that.
  engine.Poll(kStart + milliseconds(1010) - milliseconds(1));
  EXPECT_TRUE(Take(engine).events.empty());
  engine.Poll(kStart + milliseconds(1010));
  out = Take(engine);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].status, kDnsSdSuccess);
  EXPECT_FALSE(out.events[0].instance.ipv6.has_value());
  EXPECT_TRUE(out.events[0].instance.txt.empty());
}

TEST(MdnsQuerierTest, ResolveEndsOnceOnTimeOutOrCancel) {
  struct Case {
    const char* why;
    bool cancel;
    std::uint32_t status;
  };
  for (const Case& c :
       {Case{"nobody answers", false, kDnsSdTimeout}, Case{"cancelled", true, kDnsSdCancelled}}) {
    SCOPED_TRACE(c.why);
    MdnsEngine engine = Engine();
    engine.Resolve(kId, kAbc, kStart);
    std::vector<MdnsTime> queries;
    std::vector<MdnsEvent> events;
    if (c.cancel) {
      EXPECT_TRUE(engine.Cancel(kId));
    }
    // Steps of 100 ms land exactly on the query times, and running to 10 s, twice the limit, would
    // expose a second ending. The first round also collects what Resolve and Cancel left in the
    // outbox before any Poll.
    for (MdnsTime at = kStart; at <= kStart + seconds(10); at += milliseconds(100)) {
      engine.Poll(at);
      MdnsOutbox out = Take(engine);
      if (!out.packets.empty()) queries.push_back(at);
      events.insert(events.end(), out.events.begin(), out.events.end());
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, c.status);
    if (!c.cancel) {
      // Asked at once, then after 1 s and 2 s more; the next would be past the 5 s limit.
      EXPECT_EQ(queries, (std::vector<MdnsTime>{kStart, kStart + seconds(1), kStart + seconds(3)}));
    }
    // The request is over in both cases, so its id is no longer known and there is nothing left to
    // cancel.
    EXPECT_FALSE(engine.Cancel(kId));
  }
}

TEST(MdnsQuerierTest, HostQueryGathersAnswersBriefly) {
  MdnsEngine engine = Engine();
  ASSERT_EQ(engine.QueryHost(kId, "desk.local", kStart), kDnsRequestPending);
  MdnsOutbox out = Take(engine);
  ASSERT_EQ(out.packets.size(), 2u);
  EXPECT_EQ(out.packets[0].message.questions.size(), 2u) << "AAAA and A";
  // One address is not enough to complete: the other family, or another address, may follow. The
  // query ends at 160 ms, which is 150 ms after this first answer, and so takes in the one at 50
  // ms.
  Deliver(engine, Response({AddressRecord("desk.local", "fe80::3")}), Peer(3),
          kStart + milliseconds(10));
  Deliver(engine, Response({AddressRecord("desk.local", "169.254.3.5")}), Peer(3),
          kStart + milliseconds(50));
  engine.Poll(kStart + milliseconds(159));
  EXPECT_TRUE(Take(engine).events.empty());
  engine.Poll(kStart + milliseconds(160));
  out = Take(engine);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].status, kDnsSdSuccess);
  EXPECT_EQ(out.events[0].addresses, (std::vector<std::string>{"fe80::3", "169.254.3.5"}));

  // Known now: a second query completes from the cache at once.
  engine.QueryHost(kId + 1, "desk.local", kStart + seconds(1));
  out = Take(engine);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].addresses.size(), 2u);

  engine.QueryHost(kId + 2, "nobody.local", kStart);
  // A host query without an answer gives up within 1 s, much sooner than the 5 s of a resolve.
  engine.Poll(kStart + seconds(1));
  out = Take(engine);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].status, kDnsSdTimeout);
}

}  // namespace
}  // namespace Quillbay::Network
