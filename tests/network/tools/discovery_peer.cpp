// A discovery peer for the network-namespace tests: the discovery manager on the platform's
// DNS-SD service, with a probe server on its session port, printing the device list each
// time the listener hears it. "quit" or the end of standard input stops it.
//
//   discovery_peer --id ID --port P [--name NAME]
//
// Output lines: "devices n=N", then one "device id=... name=... os=... reachable=0|1
// endpoint=[...]:port" per device; "stopped" at the end.
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/discovery/bonjour_discovery_manager.h"
#include "network/probe/probe_server.h"
#include "network/socket/socket_compat.h"
#include "network/socket/winsock_helpers.h"
#include "tests/network/tools/print_line.h"

using namespace Quillbay::Network;
using Quillbay::Testing::PrintLine;

namespace {

class PrintingListener final : public BonjourDiscoveryListener {
 public:
  void OnBonjourDevicesChanged(const std::vector<BonjourDiscoveryDevice>& devices) override {
    std::string text = "devices n=" + std::to_string(devices.size());
    for (const BonjourDiscoveryDevice& device : devices) {
      text += "\ndevice id=" + device.id + " name=" + device.name +
              " os=" + std::to_string(device.os) + " w=" + std::to_string(device.w) +
              " h=" + std::to_string(device.h) + " reachable=" + (device.reachable ? "1" : "0") +
              " endpoint=" + DescribeEndpoint(device.endpoint);
    }
    PrintLine(text);
  }
};

// Answers probes on [::]:port until `stop` is set.
void ServeProbes(SocketHandle listening, const std::string& id, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd ready{static_cast<int>(listening), POLLIN, 0};
    if (poll(&ready, 1, 100) != 1) continue;
    const SocketHandle accepted = accept(listening, nullptr, nullptr);
    if (accepted == kInvalidSocketHandle) continue;
    ServeProbeOrTls(accepted, id, 1.0);
    CloseSocket(accepted);
  }
}

}  // namespace

int main(int argc, char** argv) {
  BonjourServiceConfig config;
  config.w = 1920;
  config.h = 1080;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--id") config.instanceId = value;
    if (key == "--name") config.name = value;
    if (key == "--port") config.port = static_cast<std::uint16_t>(std::stoi(value));
  }

  const SocketHandle listening = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(config.port);
  const int yes = 1;
  setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (listening == kInvalidSocketHandle ||
      bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 8) != 0) {
    PrintLine("listen-failed");
    return 1;
  }
  std::atomic<bool> stop{false};
  std::thread server([&] { ServeProbes(listening, config.instanceId, stop); });

  auto listener = std::make_shared<PrintingListener>();
  {
    BonjourDiscoveryManager manager;
    manager.SetListener(listener);
    manager.Start(config);
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    manager.Stop();
  }
  stop = true;
  server.join();
  CloseSocket(listening);
  PrintLine("stopped");
  return 0;
}
