// Bounded, seeded fuzzing of everything a hostile host on the link can reach: random
// datagrams and mutations of real ones go to the decoder and to an engine that publishes,
// browses, resolves and asks for a host at once. Nothing may crash or trip a sanitizer;
// whatever decodes must encode to a packet that decodes to the same message, and the
// engine must still work afterwards. The seeds are fixed so that a failure is
// reproducible.
#include <gtest/gtest.h>

#include <random>

#include "tests/network/support/dns_test_bytes.h"
#include "tests/network/support/mdns_test_support.h"

namespace Quillbay::Network {
namespace {

using namespace MdnsTesting;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRandomPackets = 20'000;
constexpr int kMutationsPerSample = 8'000;

std::vector<Bytes> Samples() {
  DnsMessage probe =
      Query({{Name("abc._quillbay-clip._tcp.local"), kDnsTypeAny, kDnsClassIn, true}});
  probe.authorities = {SrvRecord("abc._quillbay-clip._tcp.local", "desk.local", 15040),
                       AddressRecord("desk.local", "fe80::1")};
  DnsMessage announcement = Response(
      {PtrRecord("_quillbay-clip._tcp.local", "abc._quillbay-clip._tcp.local", 4500),
       SrvRecord("abc._quillbay-clip._tcp.local", "desk.local", 15040),
       TxtRecord("abc._quillbay-clip._tcp.local", {"id=abc", "name=Desk", "tls=1"}),
       AddressRecord("desk.local", "169.254.3.5"), AddressRecord("desk.local", "fe80::3")});
  return {EncodeDnsMessage(probe), EncodeDnsMessage(announcement),
          EncodeDnsMessage(
              Query({{Name("_quillbay-clip._tcp.local"), kDnsTypePtr, kDnsClassIn, false}},
                    {PtrRecord("_quillbay-clip._tcp.local", "x._quillbay-clip._tcp.local", 99)}))};
}

Bytes Mutate(Bytes bytes, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < edits; ++i) {
    switch (random() % 5) {
      case 0:  // A random byte.
        if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        break;
      case 1:  // A compression pointer to anywhere.
        if (bytes.size() > 1) {
          const std::size_t at = random() % (bytes.size() - 1);
          bytes[at] = static_cast<std::uint8_t>(0xC0 | (random() & 0x3F));
          bytes[at + 1] = static_cast<std::uint8_t>(random());
        }
        break;
      case 2:  // Cut short.
        bytes.resize(random() % (bytes.size() + 1));
        break;
      case 3:  // Bytes appended.
        for (int n = static_cast<int>(random() % 8); n > 0; --n)
          bytes.push_back(static_cast<std::uint8_t>(random()));
        break;
      default:  // A count or a length raised.
        if (bytes.size() > 12)
          bytes[4 + random() % 8] =
              static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random() % 8);
        break;
    }
  }
  return bytes;
}

// Decoding accepted bytes, encoding the result and decoding again gives the same message.
void CheckStable(const Bytes& bytes) {
  const auto decoded = DecodeDnsMessage(bytes);
  if (!decoded) return;
  const auto again = DecodeDnsMessage(EncodeDnsMessage(*decoded));
  ASSERT_TRUE(again.has_value());
  // An empty TXT record comes back as the one empty string it is written as.
  DnsMessage expected = *decoded;
  for (auto* section : {&expected.answers, &expected.authorities, &expected.additionals}) {
    for (DnsRecord& record : *section) {
      if (record.type == kDnsTypeTxt && record.strings.empty()) record.strings = {""};
    }
  }
  EXPECT_EQ(*again, expected);
}

class Target {
 public:
  Target()
      : engine([this](std::uint32_t bound) { return bound == 0 ? 0u : random() % bound; }, "fuzz") {
    engine.SetInterfaces({LinkTwo(), LinkThree()}, now);
    DnsSdInstance instance;
    instance.instanceName = "abc._quillbay-clip._tcp.local";
    instance.port = 15040;
    instance.txt = {{"id", "abc"}};
    EXPECT_EQ(engine.Register(instance, now), kDnsRequestPending);
    engine.Browse(1, "_quillbay-clip._tcp.local", now);
    engine.Resolve(2, "abc._quillbay-clip._tcp.local", now);
    engine.QueryHost(3, "desk.local", now);
  }

  void Feed(const Bytes& bytes) {
    const std::uint16_t port = random() % 8 == 0 ? 40000 : kMdnsPort;
    engine.HandlePacket(bytes.data(), bytes.size(), Peer(2 + random() % 3, port), now);
    now += milliseconds(random() % 300);
    engine.Poll(now);
    engine.TakeOutbox();
  }

  MdnsEngine engine;
  std::mt19937 random{20261212};
  MdnsTime now = kStart;
};

TEST(MdnsFuzzTest, RandomDatagramsAreRefusedOrHandled) {
  std::mt19937 random(1);
  Target target;
  for (int i = 0; i < kRandomPackets; ++i) {
    Bytes bytes(random() % 600);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    // Half of them get a plausible header, so that the decoder reaches the records.
    if (bytes.size() >= 12 && i % 2 == 0) {
      for (int h = 4; h < 12; h += 2) {
        bytes[h] = 0;
        bytes[h + 1] = static_cast<std::uint8_t>(random() % 4);
      }
    }
    CheckStable(bytes);
    target.Feed(bytes);
  }
}

TEST(MdnsFuzzTest, MutatedPacketsAreRefusedOrHandled) {
  std::mt19937 random(2);
  Target target;
  int accepted = 0;
  for (const Bytes& sample : Samples()) {
    for (int i = 0; i < kMutationsPerSample; ++i) {
      const Bytes bytes = Mutate(sample, random);
      if (DecodeDnsMessage(bytes)) ++accepted;
      CheckStable(bytes);
      target.Feed(bytes);
    }
  }
  // Mutations that keep a packet well-formed exist; a decoder refusing all of them would
  // be refusing too much.
  EXPECT_GT(accepted, 100);

  // The engine still answers a plain browse afterwards, once any probing that the fuzz
  // set off is over.
  MdnsEngine& engine = target.engine;
  for (int step = 0; step < 80; ++step) engine.Poll(target.now + milliseconds(250 * step));
  engine.TakeOutbox();
  EXPECT_EQ(engine.Responder().CurrentState(), MdnsResponder::State::kAnnounced);
  Deliver(engine, Query({{Name("_quillbay-clip._tcp.local"), kDnsTypePtr, kDnsClassIn, false}}),
          Peer(2), target.now + seconds(20));
  engine.Poll(target.now + seconds(21));
  const MdnsOutbox out = engine.TakeOutbox();
  EXPECT_FALSE(out.packets.empty());
}

}  // namespace
}  // namespace Quillbay::Network
