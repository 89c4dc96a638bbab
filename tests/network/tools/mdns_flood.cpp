// Two parts for the namespace flood test, on plain IPv4 multicast sockets bound to port 5353
// of one interface:
//
//   mdns_flood --interface NAME --announce COUNT --per-second RATE
//     A hostile host: COUNT valid DNS-SD announcements (PTR, SRV, TXT and the interface's
//     address), each of a new instance, evenly paced at RATE a second. Prints "sent N" after
//     each RATE of them and "done sent=N" at the end.
//
//   mdns_flood --interface NAME --ask TYPE --expect INSTANCE --times N --every-ms M --wait-ms W
//     A bystander: N times, M ms apart, multicasts one query for the PTR records of TYPE from
//     a port of its own, a legacy query that is answered by unicast at once (RFC 6762 6.7),
//     and waits up to W ms for the answer, which must name INSTANCE. A multicast answer could
//     be held back for a second by the rule that a record is multicast at most once a second,
//     which our peer's own browse queries make it use. Prints "answered ms=T others=K" or
//     "unanswered others=K" for each, K counting the multicast responses heard meanwhile.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "network/mdns/dns_message.h"
#include "tests/network/support/dns_sd_announcement.h"
#include "tests/network/tools/print_line.h"

using namespace Quillbay::Network;
using Quillbay::Testing::PrintLine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kPort = 5353;
constexpr char kGroup[] = "224.0.0.251";

struct Link {
  int socket = -1;
  in_addr address{};
};

Link Open(const std::string& interfaceName) {
  Link link;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) == 0) {
    for (ifaddrs* a = all; a != nullptr; a = a->ifa_next) {
      if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET &&
          interfaceName == a->ifa_name) {
        link.address = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
      }
    }
    freeifaddrs(all);
  }
  const int index = static_cast<int>(if_nametoindex(interfaceName.c_str()));
  link.socket = socket(AF_INET, SOCK_DGRAM, 0);
  const int on = 1;
  const int hops = 255;
  // Looped back, so that a bystander in the same namespace hears the flood too.
  const unsigned char loop = 1;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(kPort);
  ip_mreqn group{};
  inet_pton(AF_INET, kGroup, &group.imr_multiaddr);
  group.imr_ifindex = index;
  ip_mreqn sendOn{};
  sendOn.imr_ifindex = index;
  if (index == 0 || link.socket < 0 ||
      setsockopt(link.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      setsockopt(link.socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
      bind(link.socket, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
      setsockopt(link.socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0 ||
      setsockopt(link.socket, IPPROTO_IP, IP_MULTICAST_IF, &sendOn, sizeof sendOn) != 0 ||
      setsockopt(link.socket, IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) != 0 ||
      setsockopt(link.socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
    PrintLine("socket-failed interface=" + interfaceName);
    std::exit(1);
  }
  return link;
}

void Send(const Link& link, const DnsMessage& message) {
  const std::vector<std::uint8_t> bytes = EncodeDnsMessage(message);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  inet_pton(AF_INET, kGroup, &to.sin_addr);
  sendto(link.socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
}

DnsName Name(const std::string& text) { return DnsNameFromText(text).value(); }

DnsMessage Announcement(const std::string& type, int number, const in_addr& address) {
  const std::string label = "forged-" + std::to_string(number);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
  return Quillbay::Network::Testing::InstanceAnnouncement(
      type, label, {"id=" + label, "name=Forged", "os=4", "dp=1", "tls=1", "pair=1", "dhello=1"},
      kDnsTypeA, {bytes, bytes + 4});
}

void Announce(const Link& link, const std::string& type, int count, int perSecond) {
  const Clock::time_point start = Clock::now();
  for (int sent = 0; sent < count; ++sent) {
    std::this_thread::sleep_until(start +
                                  std::chrono::microseconds(1'000'000LL * sent / perSecond));
    Send(link, Announcement(type, sent, link.address));
    if ((sent + 1) % perSecond == 0) PrintLine("sent " + std::to_string(sent + 1));
  }
  PrintLine("done sent=" + std::to_string(count));
}

bool Names(const DnsMessage& message, const DnsName& instance) {
  for (const auto* section : {&message.answers, &message.additionals}) {
    for (const DnsRecord& record : *section) {
      if (record.type == kDnsTypePtr && SameDnsName(record.target, instance)) return true;
    }
  }
  return false;
}

void Ask(const Link& link, const std::string& interfaceName, const std::string& type,
         const std::string& expect, int times, int everyMs, int waitMs) {
  const DnsName instance = Name(expect);
  const int asker = socket(AF_INET, SOCK_DGRAM, 0);
  ip_mreqn sendOn{};
  sendOn.imr_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
  if (asker < 0 || setsockopt(asker, IPPROTO_IP, IP_MULTICAST_IF, &sendOn, sizeof sendOn) != 0) {
    PrintLine("socket-failed asker");
    std::exit(1);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  inet_pton(AF_INET, kGroup, &to.sin_addr);
  const Clock::time_point start = Clock::now();
  std::vector<std::uint8_t> buffer(9000);
  for (int asked = 0; asked < times; ++asked) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(everyMs) * asked);
    DnsMessage query;
    query.id = static_cast<std::uint16_t>(0x5100 + asked);
    query.questions.push_back({Name(type), kDnsTypePtr, kDnsClassIn, false});
    const std::vector<std::uint8_t> bytes = EncodeDnsMessage(query);
    while (recv(link.socket, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
    const Clock::time_point sent = Clock::now();
    sendto(asker, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const Clock::time_point deadline = sent + std::chrono::milliseconds(waitMs);
    int others = 0;
    bool answered = false;
    while (!answered && Clock::now() < deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd ready[2] = {{asker, POLLIN, 0}, {link.socket, POLLIN, 0}};
      if (poll(ready, 2, static_cast<int>(left.count())) < 1) continue;
      if ((ready[1].revents & POLLIN) != 0 &&
          recv(link.socket, buffer.data(), buffer.size(), 0) > 0) {
        ++others;
      }
      if ((ready[0].revents & POLLIN) == 0) continue;
      const ssize_t size = recv(asker, buffer.data(), buffer.size(), 0);
      if (size <= 0) continue;
      const std::optional<DnsMessage> message =
          DecodeDnsMessage(buffer.data(), static_cast<std::size_t>(size));
      answered =
          message && message->IsResponse() && message->id == query.id && Names(*message, instance);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    PrintLine(answered ? "answered ms=" + std::to_string(took.count()) +
                             " others=" + std::to_string(others)
                       : "unanswered others=" + std::to_string(others));
  }
  close(asker);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  const auto number = [&](const char* key, int fallback) {
    return options.count(key) != 0 ? std::stoi(options[key]) : fallback;
  };
  const Link link = Open(options["--interface"]);
  if (options.count("--announce") != 0) {
    Announce(link, options.count("--type") != 0 ? options["--type"] : "_quillbay-clip._tcp.local",
             number("--announce", 0), number("--per-second", 1000));
  } else if (options.count("--ask") != 0) {
    Ask(link, options["--interface"], options["--ask"], options["--expect"], number("--times", 1),
        number("--every-ms", 0), number("--wait-ms", 1000));
  }
  close(link.socket);
  return 0;
}
