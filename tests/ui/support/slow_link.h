#pragma once
// What tests and benchmarks of peer consoles on slow or busy links measure: plain TCP between
// two sides of a namespace link (the reference beside every figure), TCP's retransmission
// time-outs in a namespace, and the heartbeat a console traces. Host build only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/support/netns_link.h"
#include "tests/ui/support/console_process.h"

namespace Quillbay::Testing {

// Milliseconds of CLOCK_MONOTONIC, the clock of the consoles' "at=" fields.
inline std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Seconds that plain TCP takes to move `bytes` from a side of `link` to another, measured at
// the receiver from the connection to the last byte; negative when it could not be measured.
inline double PlainTcpSeconds(const NetnsLink& link, int from, int to, std::size_t bytes) {
  constexpr std::uint16_t kPort = 15041;
  std::promise<bool> listening;
  std::future<double> received = std::async(std::launch::async, [&] {
    if (!EnterNetworkNamespace(link.Namespace(to))) {
      listening.set_value(false);
      return -1.0;
    }
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, link.Ipv4(to).c_str(), &address.sin_addr);
    const bool ready = bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       listen(server, 1) == 0;
    listening.set_value(ready);
    const int client = ready ? accept(server, nullptr, nullptr) : -1;
    close(server);
    if (client < 0) return -1.0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buffer(1 << 20);
    std::size_t got = 0;
    for (ssize_t n; got < bytes && (n = recv(client, buffer.data(), buffer.size(), 0)) > 0;) {
      got += static_cast<std::size_t>(n);
    }
    close(client);
    return got == bytes
               ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
               : -1.0;
  });
  if (!listening.get_future().get()) return received.get();
  std::thread sender([&] {
    if (!EnterNetworkNamespace(link.Namespace(from))) return;
    const int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    inet_pton(AF_INET, link.Ipv4(to).c_str(), &address.sin_addr);
    if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::vector<char> chunk(1 << 20, 'x');
      for (std::size_t sent = 0; sent < bytes;) {
        const ssize_t n = send(socketFd, chunk.data(), std::min(chunk.size(), bytes - sent), 0);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    close(socketFd);
  });
  sender.join();
  return received.get();
}

// TCP's retransmission time-outs in a namespace so far (TCPTimeouts of /proc/net/netstat).
inline long long RetransmissionTimeouts(const std::string& space) {
  FILE* pipe = popen(("ip netns exec " + space + " cat /proc/net/netstat").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  // Two "TcpExt:" lines: the names, then the values in the same order.
  const std::size_t names = text.find("TcpExt:");
  const std::size_t values = text.find("TcpExt:", names + 1);
  if (names == std::string::npos || values == std::string::npos) return -1;
  std::istringstream nameWords(text.substr(names, text.find('\n', names) - names));
  std::istringstream valueWords(text.substr(values, text.find('\n', values) - values));
  for (std::string name, value; nameWords >> name && valueWords >> value;) {
    if (name == "TCPTimeouts") return std::stoll(value);
  }
  return -1;
}

// The arrival times of the PINGs a console traced; its "at=" values.
inline std::vector<std::int64_t> PingArrivals(ConsoleProcess& console) {
  std::vector<std::int64_t> times;
  for (const std::string& line : console.Process().Lines()) {
    if (StartsWith(line, "heartbeat received PING "))
      times.push_back(std::stoll(LineField(line, "at")));
  }
  return times;
}

// A console that prints each heartbeat packet it sends and receives ("heartbeat" lines): a
// failure's transcripts then tell where the heartbeat waited.
inline ConsoleProcess::Options Traced() {
  ConsoleProcess::Options options;
  options.extra = {"--heartbeat-trace"};
  return options;
}

}  // namespace Quillbay::Testing
