// The publishing half of the engine with made-up time: probing, announcing, answering,
// goodbyes and conflicts.
#include <gtest/gtest.h>

#include "tests/network/support/mdns_test_support.h"

namespace Quillbay::Network {
namespace {

using namespace MdnsTesting;

constexpr const char* kInstance = "abc._quillbay-clip._tcp.local";
constexpr const char* kType = "_quillbay-clip._tcp.local";
constexpr const char* kHost = "desk.local";

DnsSdInstance Desk() {
  DnsSdInstance instance;
  instance.instanceName = kInstance;
  instance.hostName = kHost;
  instance.port = 15040;
  instance.ipv4 = std::array<std::uint8_t, 4>{10, 9, 8, 7};
  instance.txt = {{"id", "abc"}, {"dp", "1"}};
  return instance;
}

MdnsEngine Probing() {
  MdnsEngine engine(NoRandomness(), "unused");
  engine.SetInterfaces({LinkTwo(), LinkThree()}, kStart);
  EXPECT_EQ(engine.Register(Desk(), kStart), kDnsRequestPending);
  return engine;
}

// Announced, with every announcement more than a second old.
MdnsEngine Announced() {
  MdnsEngine engine = Probing();
  for (const auto at : {milliseconds(0), milliseconds(250), milliseconds(500), milliseconds(750),
                        milliseconds(1750)}) {
    engine.Poll(kStart + at);
  }
  EXPECT_EQ(engine.Responder().CurrentState(), MdnsResponder::State::kAnnounced);
  engine.TakeOutbox();
  return engine;
}

const MdnsTime kLater = kStart + seconds(5);

TEST(MdnsResponderTest, ProbesThreeTimesThenAnnouncesTwice) {
  MdnsEngine engine = Probing();
  struct Step {
    milliseconds at;
    const char* what;  // "probe", "announce" or "" for nothing.
    bool unicastQuestion;
  };
  const Step steps[] = {
      {milliseconds(0), "probe", true},    {milliseconds(249), "", false},
      {milliseconds(250), "probe", false}, {milliseconds(500), "probe", false},
      {milliseconds(749), "", false},      {milliseconds(750), "announce", false},
      {milliseconds(1749), "", false},     {milliseconds(1750), "announce", false},
      {milliseconds(60'000), "", false}};
  int registrations = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    engine.Poll(kStart + step.at);
    MdnsOutbox out = Take(engine);
    for (const MdnsEvent& event : out.events) {
      EXPECT_EQ(event.kind, MdnsEvent::Kind::kRegister);
      EXPECT_EQ(event.instance.instanceName, kInstance);
      ++registrations;
    }
    if (std::string(step.what).empty()) {
      EXPECT_TRUE(out.packets.empty());
      continue;
    }
    ASSERT_EQ(out.packets.size(), 2u) << "one per interface";
    for (const MdnsOutgoing& packet : out.packets) {
      const bool onTwo = packet.interfaceIndex == 2;
      EXPECT_FALSE(packet.destination.has_value());
      if (std::string(step.what) == "probe") {
        ASSERT_EQ(packet.message.questions.size(), 2u);
        EXPECT_EQ(packet.message.questions[0].type, kDnsTypeAny);
        EXPECT_EQ(packet.message.questions[0].unicastResponse, step.unicastQuestion);
        EXPECT_EQ(DnsNameToText(packet.message.questions[1].name), kHost);
        std::vector<std::string> expected = {"SRV abc._quillbay-clip._tcp.local",
                                             "TXT abc._quillbay-clip._tcp.local", "A desk.local",
                                             "AAAA desk.local"};
        if (!onTwo) expected.push_back("AAAA desk.local");
        EXPECT_EQ(Describe(packet.message.authorities), expected);
      } else {
        EXPECT_TRUE(packet.message.IsResponse());
        const std::vector<DnsRecord>& answers = packet.message.answers;
        ASSERT_GE(answers.size(), 5u);
        EXPECT_EQ(Describe(answers)[0], "PTR _quillbay-clip._tcp.local");
        EXPECT_FALSE(answers[0].cacheFlush) << "PTR records are shared";
        EXPECT_EQ(answers[0].ttl, 4500u);
        EXPECT_TRUE(answers[1].cacheFlush);
        EXPECT_EQ(answers[1].ttl, 120u);
        EXPECT_EQ(answers[1].port, 15040);
        EXPECT_EQ(answers[2].strings, (std::vector<std::string>{"id=abc", "dp=1"}));
        // Each link hears its own addresses.
        EXPECT_EQ(answers[3].data, (std::vector<std::uint8_t>{
                                       169, 254, onTwo ? std::uint8_t{1} : std::uint8_t{3}, 10}));
      }
    }
  }
  EXPECT_EQ(registrations, 1);
  EXPECT_FALSE(engine.NextWake().has_value());
}

TEST(MdnsResponderTest, AnswersQueriesAsTheAskerNeedsThem) {
  const DnsQuestion ptr{Name(kType), kDnsTypePtr, kDnsClassIn, false};
  struct Case {
    const char* why;
    DnsMessage query;
    MdnsEndpoint from;
    std::vector<std::string> answers;  // Empty: no answer at all.
    std::vector<std::string> additionals;
    milliseconds delay;
    bool unicast;
  };
  DnsMessage legacy = Query({{Name(kInstance), kDnsTypeTxt, kDnsClassIn, false}});
  legacy.id = 0x1234;
  const Case cases[] = {
      {"browse on link 3: PTR after 20 ms, with what a resolve needs",
       Query({ptr}),
       Peer(3),
       {"PTR _quillbay-clip._tcp.local"},
       {"SRV abc._quillbay-clip._tcp.local", "TXT abc._quillbay-clip._tcp.local", "A desk.local",
        "AAAA desk.local", "AAAA desk.local"},
       milliseconds(20),
       false},
      {"known answer with more than half its TTL suppresses it",
       Query({ptr}, {PtrRecord(kType, kInstance, 2250)}),
       Peer(3),
       {},
       {},
       milliseconds(0),
       false},
      {"known answer with less than half its TTL does not",
       Query({ptr}, {PtrRecord(kType, kInstance, 2249)}),
       Peer(2),
       {"PTR _quillbay-clip._tcp.local"},
       {"SRV abc._quillbay-clip._tcp.local", "TXT abc._quillbay-clip._tcp.local", "A desk.local",
        "AAAA desk.local"},
       milliseconds(20),
       false},
      {"service type enumeration",
       Query({{Name("_services._dns-sd._udp.local"), kDnsTypePtr, kDnsClassIn, false}}),
       Peer(2),
       {"PTR _services._dns-sd._udp.local"},
       {},
       milliseconds(20),
       false},
      {"unique records go at once, the other family as additional",
       Query({{Name(kHost), kDnsTypeAaaa, kDnsClassIn, false}}),
       Peer(2),
       {"AAAA desk.local"},
       {"A desk.local"},
       milliseconds(0),
       false},
      {"QU question for a record multicast lately is answered by unicast",
       Query({{Name(kInstance), kDnsTypeSrv, kDnsClassIn, true}}),
       Peer(2),
       {"SRV abc._quillbay-clip._tcp.local"},
       {"A desk.local", "AAAA desk.local"},
       milliseconds(0),
       true},
      {"legacy resolver on another port",
       legacy,
       Peer(2, 40000),
       {"TXT abc._quillbay-clip._tcp.local"},
       {},
       milliseconds(0),
       true},
      {"someone else's name",
       Query({{Name("other.local"), kDnsTypeAny, kDnsClassIn, false}}),
       Peer(2),
       {},
       {},
       milliseconds(0),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MdnsEngine engine = Announced();
    Deliver(engine, c.query, c.from, kLater);
    engine.Poll(kLater + c.delay - milliseconds(1));
    MdnsOutbox early = Take(engine);
    if (c.delay.count() > 0) {
      EXPECT_TRUE(early.packets.empty()) << "shared answers wait";
    }
    engine.Poll(kLater + c.delay);
    MdnsOutbox late = Take(engine);
    std::vector<MdnsOutgoing> packets = early.packets;
    packets.insert(packets.end(), late.packets.begin(), late.packets.end());
    if (c.answers.empty()) {
      engine.Poll(kLater + seconds(1));  // Past any delay a shared answer could have.
      EXPECT_TRUE(packets.empty());
      EXPECT_TRUE(Take(engine).packets.empty());
      continue;
    }
    ASSERT_EQ(packets.size(), 1u);
    const MdnsOutgoing& reply = packets[0];
    EXPECT_EQ(reply.interfaceIndex, c.from.interfaceIndex);
    EXPECT_EQ(reply.destination.has_value(), c.unicast);
    if (c.unicast) {
      EXPECT_EQ(*reply.destination, c.from);
    }
    EXPECT_EQ(Describe(reply.message.answers), c.answers);
    EXPECT_EQ(Describe(reply.message.additionals), c.additionals);
  }
}

TEST(MdnsResponderTest, LegacyAnswersEchoTheQueryWithShortPlainRecords) {
  MdnsEngine engine = Announced();
  DnsMessage query = Query({{Name(kInstance), kDnsTypeTxt, kDnsClassIn, false}});
  query.id = 0x1234;
  Deliver(engine, query, Peer(2, 40000), kLater);
  const MdnsOutbox out = Take(engine);
  ASSERT_EQ(out.packets.size(), 1u);
  const DnsMessage& reply = out.packets[0].message;
  EXPECT_EQ(reply.id, 0x1234);
  EXPECT_EQ(reply.questions, query.questions);
  ASSERT_EQ(reply.answers.size(), 1u);
  EXPECT_EQ(reply.answers[0].ttl, 10u);
  EXPECT_FALSE(reply.answers[0].cacheFlush);
}

TEST(MdnsResponderTest, AnswersWithRegisteredAddressesWhenTheInterfaceIsUnknown) {
  MdnsEngine engine = Announced();
  Deliver(engine, Query({{Name(kHost), kDnsTypeA, kDnsClassIn, false}}), Peer(0), kLater);
  const MdnsOutbox out = Take(engine);
  ASSERT_EQ(out.packets.size(), 1u);
  ASSERT_EQ(out.packets[0].message.answers.size(), 1u);
  EXPECT_EQ(out.packets[0].message.answers[0].data, (std::vector<std::uint8_t>{10, 9, 8, 7}));
}

TEST(MdnsResponderTest, SameRecordIsNotMulticastTwiceWithinASecond) {
  MdnsEngine engine = Announced();
  const DnsMessage query = Query({{Name(kHost), kDnsTypeAaaa, kDnsClassIn, false}});
  Deliver(engine, query, Peer(2), kLater);
  Deliver(engine, query, Peer(2), kLater + milliseconds(999));
  EXPECT_EQ(Take(engine).packets.size(), 1u);
  Deliver(engine, query, Peer(2), kLater + milliseconds(1000));
  EXPECT_EQ(Take(engine).packets.size(), 1u);
}

TEST(MdnsResponderTest, WithdrawalSaysGoodbyeOnEveryLink) {
  MdnsEngine engine = Announced();
  EXPECT_EQ(engine.DeRegister(kLater), kDnsRequestPending);
  const MdnsOutbox out = Take(engine);
  ASSERT_EQ(out.packets.size(), 2u);
  for (const MdnsOutgoing& packet : out.packets) {
    EXPECT_GE(packet.message.answers.size(), 5u);
    for (const DnsRecord& record : packet.message.answers) EXPECT_EQ(record.ttl, 0u);
  }
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, MdnsEvent::Kind::kRegister);
  EXPECT_EQ(engine.DeRegister(kLater), kDnsSdInvalidParameter);
  // Queries after the withdrawal go unanswered.
  Deliver(engine, Query({{Name(kType), kDnsTypePtr, kDnsClassIn, false}}), Peer(2), kLater);
  engine.Poll(kLater + seconds(1));
  EXPECT_TRUE(Take(engine).packets.empty());
}

TEST(MdnsResponderTest, RenamesWhatIsTakenWhileProbing) {
  struct Case {
    const char* why;
    DnsRecord claim;
    const char* instance;
    const char* host;
  };
  const Case cases[] = {
      {"instance name answered by another host", SrvRecord(kInstance, "other.local", 1),
       "abc (2)._quillbay-clip._tcp.local", kHost},
      {"host name answered with another address", AddressRecord(kHost, "169.254.9.9"), kInstance,
       "desk-2.local"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MdnsEngine engine = Probing();
    engine.Poll(kStart);
    Deliver(engine, Response({c.claim}), Peer(2), kStart + milliseconds(100));
    // Our own records coming back are no conflict.
    Deliver(engine, Response({AddressRecord(c.host, "fe80::30")}), Peer(3),
            kStart + milliseconds(100));
    EXPECT_EQ(DnsNameToText(engine.Responder().InstanceName()), c.instance);
    EXPECT_EQ(DnsNameToText(engine.Responder().HostName()), c.host);
    std::vector<MdnsEvent> events;
    for (int step = 0; step <= 4; ++step) {
      engine.Poll(kStart + milliseconds(100 + 250 * step));
      for (MdnsEvent& event : Take(engine).events) events.push_back(event);
    }
    ASSERT_EQ(events.size(), 1u) << "probing starts over and then completes";
    EXPECT_EQ(events[0].instance.instanceName, c.instance);
    EXPECT_EQ(events[0].instance.hostName, c.host);
  }
}

TEST(MdnsResponderTest, SimultaneousProbesDeferToTheLexicographicallyLaterSet) {
  struct Case {
    const char* why;
    std::uint16_t theirPort;
    MdnsTime nextProbe;
  };
  const MdnsTime heard = kStart + milliseconds(100);
  const Case cases[] = {
      {"their SRV sorts later: we wait a second", 65535, heard + seconds(1)},
      {"their SRV sorts earlier: we carry on", 1, kStart + milliseconds(250)},
      {"our own probe heard back", 15040, kStart + milliseconds(250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MdnsEngine engine = Probing();
    engine.Poll(kStart);
    Take(engine);
    DnsMessage probe = Query({{Name(kInstance), kDnsTypeAny, kDnsClassIn, true}});
    probe.authorities = {SrvRecord(kInstance, kHost, c.theirPort),
                         TxtRecord(kInstance, {"id=abc", "dp=1"})};
    Deliver(engine, probe, Peer(2), heard);
    EXPECT_EQ(engine.NextWake(), c.nextProbe);
  }
}

TEST(MdnsResponderTest, OtherDataForAnAnnouncedRecordStartsProbingAgain) {
  MdnsEngine engine = Announced();
  Deliver(engine, Response({SrvRecord(kInstance, "other.local", 9)}), Peer(2), kLater);
  EXPECT_EQ(engine.Responder().CurrentState(), MdnsResponder::State::kProbing);
  EXPECT_EQ(DnsNameToText(engine.Responder().InstanceName()), kInstance)
      << "the name is only given up if the other side answers the probes";
}

}  // namespace
}  // namespace Quillbay::Network
