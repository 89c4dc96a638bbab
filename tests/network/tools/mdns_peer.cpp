// A peer for the network-namespace tests: publishes one instance with our multicast DNS
// layer, browses the same type, resolves every instance it finds (inside the browse
// callback, as discovery does) and asks for the host's addresses, and prints one line per
// event on standard output. "memory" prints "memory rss_kb=N", this process's resident set
// where the system tells it (-1 elsewhere); "quit" or the end of standard input withdraws
// and exits.
//
//   mdns_peer --label L --port P [--txt key=value]... [--interface NAME]... [--host LABEL]
//             [--type _quillbay-clip._tcp.local]
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "network/mdns/mdns_service.h"
#include "tests/network/tools/print_line.h"

using namespace Quillbay::Network;
using Quillbay::Testing::PrintLine;

namespace {

std::string TxtText(const std::vector<DnsSdTxtProperty>& txt) {
  std::string text;
  for (const DnsSdTxtProperty& p : txt) text += (text.empty() ? "" : ";") + p.key + "=" + p.value;
  return text;
}

std::string Ipv6Text(const std::optional<Ipv6Bytes>& bytes) {
  if (!bytes) return "-";
  char text[64];
  std::string out;
  for (int i = 0; i < 16; i += 2) {
    std::snprintf(text, sizeof text, "%x", ((*bytes)[i] << 8) | (*bytes)[i + 1]);
    out += (i ? ":" : "") + std::string(text);
  }
  return out;
}

std::string Ipv4Text(const std::optional<std::array<std::uint8_t, 4>>& bytes) {
  if (!bytes) return "-";
  return std::to_string((*bytes)[0]) + "." + std::to_string((*bytes)[1]) + "." +
         std::to_string((*bytes)[2]) + "." + std::to_string((*bytes)[3]);
}

// VmRSS of /proc/self/status; -1 where there is none.
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string label;
  std::string type = "_quillbay-clip._tcp.local";
  DnsSdInstance instance;
  MdnsServiceOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--label") label = value;
    if (key == "--port") instance.port = static_cast<std::uint16_t>(std::stoi(value));
    if (key == "--interface") options.interfaceNames.push_back(value);
    if (key == "--host") options.hostLabel = value;
    if (key == "--type") type = value;
    if (key == "--txt") {
      const std::size_t equals = value.find('=');
      instance.txt.push_back({value.substr(0, equals), value.substr(equals + 1)});
    }
  }
  instance.instanceName = label + "." + type;

  std::unique_ptr<DnsSdService> service = CreateMdnsService(options);
  std::string ownName;
  std::mutex ownMutex;
  const std::uint32_t registered =
      service->Register(instance, [&](std::uint32_t status, const DnsSdInstance* published) {
        if (published == nullptr) return;
        std::lock_guard lock(ownMutex);
        if (ownName.empty()) {
          ownName = published->instanceName;
          PrintLine("registered " + published->instanceName + " host=" + published->hostName +
                    " status=" + std::to_string(status));
        } else {
          PrintLine("withdrawn " + published->instanceName);
        }
      });
  if (registered != kDnsRequestPending)
    PrintLine("register-failed status=" + std::to_string(registered));

  DnsSdService* raw = service.get();
  DnsSdRequestId browseId = 0;
  const std::uint32_t browsing = service->Browse(
      type,
      [&, raw](std::uint32_t, const DnsSdBrowseRecord* record) {
        if (record->ttl == 0) {
          PrintLine("lost " + record->target);
          return;
        }
        PrintLine("found " + record->target + " ttl=" + std::to_string(record->ttl));
        std::mutex m;
        std::condition_variable done;
        std::optional<DnsSdInstance> resolved;
        std::uint32_t resolveStatus = 0;
        bool finished = false;
        DnsSdRequestId resolveId = 0;
        const std::uint32_t started = raw->Resolve(
            record->target,
            [&](std::uint32_t status, const DnsSdInstance* found) {
              std::lock_guard lock(m);
              resolveStatus = status;
              if (found != nullptr) resolved = *found;
              finished = true;
              done.notify_all();
            },
            resolveId);
        if (started != kDnsRequestPending) return;
        std::unique_lock lock(m);
        if (!done.wait_for(lock, std::chrono::seconds(6), [&] { return finished; })) {
          lock.unlock();
          raw->Cancel(resolveId);
          lock.lock();
          done.wait(lock, [&] { return finished; });
        }
        if (!resolved) {
          PrintLine("resolve-failed " + record->target +
                    " status=" + std::to_string(resolveStatus));
          return;
        }
        PrintLine("resolved " + resolved->instanceName + " host=" + resolved->hostName +
                  " port=" + std::to_string(resolved->port) + " if=" +
                  std::to_string(resolved->interfaceIndex) + " ipv6=" + Ipv6Text(resolved->ipv6) +
                  " ipv4=" + Ipv4Text(resolved->ipv4) + " txt=" + TxtText(resolved->txt));
        lock.unlock();
        std::vector<std::string> addresses;
        const std::uint32_t queried = raw->QueryHostAddresses(resolved->hostName, addresses);
        std::string line = "addresses " + resolved->hostName + " status=" + std::to_string(queried);
        for (const std::string& a : addresses) line += " " + a;
        PrintLine(line);
      },
      browseId);
  if (browsing != kDnsRequestPending) PrintLine("browse-failed status=" + std::to_string(browsing));

  std::string command;
  while (std::getline(std::cin, command) && command != "quit") {
    if (command == "memory") PrintLine("memory rss_kb=" + std::to_string(ResidentKilobytes()));
  }
  service->Cancel(browseId);
  service->DeRegister();
  service.reset();
  PrintLine("stopped");
  return 0;
}
