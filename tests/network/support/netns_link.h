#pragma once
// Test fixtures that need root: two network namespaces joined by a veth pair, each end up
// with an IPv4 link-local address, an IPv6 link-local address usable at once (duplicate
// address detection off) and a multicast route; and child processes started inside a
// namespace, read line by line with a deadline.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Quillbay::Testing {

class NetnsLink {
 public:
  // Creates both namespaces and the link; on failure `error` says why and nothing is left.
  NetnsLink();
  ~NetnsLink();
  NetnsLink(const NetnsLink&) = delete;
  NetnsLink& operator=(const NetnsLink&) = delete;

  bool Ready() const { return error.empty(); }
  const std::string& Error() const { return error; }

  // Namespace, interface and IPv4 address of side 0 or 1.
  std::string Namespace(int side) const { return namespaces[side]; }
  std::string Interface(int side) const { return interfaces[side]; }
  std::string Ipv4(int side) const { return side == 0 ? "169.254.77.1" : "169.254.77.2"; }

 private:
  std::string namespaces[2];
  std::string interfaces[2];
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
  std::string Transcript() const;

 private:
  // Bytes read within `timeoutMs`: 0 when none came, -1 once the output has closed.
  int ReadAvailable(int timeoutMs);

  pid_t pid = -1;
  int input = -1;
  int output = -1;
  std::string partial;
  std::vector<std::string> lines;
};

// True when `command` (run through /bin/sh) exits with 0.
bool RunCommand(const std::string& command);

}  // namespace Quillbay::Testing
