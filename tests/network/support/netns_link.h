#pragma once
// Test fixtures that need root: network namespaces on one link (two joined by a veth pair,
// more through a bridge in a namespace of its own), each end up with an IPv4 link-local
// address, an IPv6 link-local address (usable at once, or after duplicate address detection
// when asked, as on a real LAN) and a multicast route; and child processes started inside a
// namespace, read line by line with a deadline.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Quillbay::Testing {

class NetnsLink {
 public:
  // Creates `sides` namespaces and the link; on failure `error` says why and nothing is left.
  // With `addressDetection`, the addresses go through duplicate address detection first.
  explicit NetnsLink(int sides = 2, bool addressDetection = false);
  ~NetnsLink();
  NetnsLink(const NetnsLink&) = delete;
  NetnsLink& operator=(const NetnsLink&) = delete;

  bool Ready() const { return error.empty(); }
  const std::string& Error() const { return error; }

  // Namespace, interface and IPv4 address of a side, from 0.
  std::string Namespace(int side) const { return namespaces[side]; }
  // With three sides or more: the bridge's namespace, and the bridge port that leads to a
  // side (its queue holds what goes to that side: where tc limits one side's link).
  std::string BridgeNamespace() const { return namespaces.back(); }
  std::string BridgePort(int side) const { return bridgePorts[side]; }
  std::string Interface(int side) const { return interfaces[side]; }
  std::string Ipv4(int side) const { return "169.254.77." + std::to_string(side + 1); }

 private:
  std::vector<std::string> namespaces;  // The sides', then the bridge's when there is one.
  std::vector<std::string> interfaces;
  std::vector<std::string> bridgePorts;  // With three sides or more.
  std::string error;
};

class ChildProcess {
 public:
  // Runs `argv` with a pipe on standard input and one on standard output (standard error
  // is left to the test's own).
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads lines until one satisfies `match` or the deadline passes; every line read is
  // kept in Lines(). Returns the matching line, or empty.
  std::string WaitForLine(const std::function<bool(const std::string&)>& match,
                          std::chrono::milliseconds limit);
  void SendLine(const std::string& line);
  // Closes standard input and waits up to `limit` for the exit; kills it after that.
  int Finish(std::chrono::milliseconds limit);
  // Ends it at once with SIGKILL, as a crash or a power cut would, and reaps it.
  void Kill();
  // Sends it `signal` (SIGSTOP freezes it, SIGCONT lets it go on); false when it is gone.
  bool Signal(int signal);

  const std::vector<std::string>& Lines() const { return lines; }
  // How many of the lines ended in CR LF (Lines() holds them without the CR).
  std::size_t CrLfLines() const { return crlfLines; }
  std::string Transcript() const;
  pid_t Pid() const { return pid; }  // -1 once it has ended.

 private:
  // Bytes read within `timeoutMs`: 0 when none came, -1 once the output has closed.
  int ReadAvailable(int timeoutMs);

  pid_t pid = -1;
  int input = -1;
  int output = -1;
  std::string partial;
  std::vector<std::string> lines;
  std::size_t crlfLines = 0;
};

// True when `command` (run through /bin/sh) exits with 0.
bool RunCommand(const std::string& command);

// Moves the calling thread (and the threads it starts afterwards) into a network namespace
// made by `ip netns`; false when it cannot.
bool EnterNetworkNamespace(const std::string& name);

}  // namespace Quillbay::Testing
