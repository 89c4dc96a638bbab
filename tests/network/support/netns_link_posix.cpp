#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/network/support/netns_link.h"

namespace Quillbay::Testing {
namespace {

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return text;
}

}  // namespace

bool RunCommand(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool EnterNetworkNamespace(const std::string& name) {
  const int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return entered;
}

NetnsLink::NetnsLink(int sides, bool addressDetection) {
  if (geteuid() != 0) {
    error = "creating network namespaces needs root";
    return;
  }
  // Names unique per process: ctest runs test processes side by side.
  const std::string tag = std::to_string(getpid());
  std::vector<std::string> steps;
  for (int side = 0; side < sides; ++side) {
    const char letter = static_cast<char>('a' + side);
    namespaces.push_back("qbmdns" + tag + letter);
    interfaces.push_back("qbv" + tag + letter);
    steps.push_back("ip netns add " + namespaces.back());
  }
  if (sides == 2) {
    steps.push_back("ip link add " + interfaces[0] + " type veth peer name " + interfaces[1]);
  } else {
    // A bridge joins the sides; without snooping it floods multicast DNS to every port.
    const std::string hub = "qbmdns" + tag + "hub";
    const std::string bridge = "qbbr" + tag;
    namespaces.push_back(hub);
    steps.push_back("ip netns add " + hub);
    steps.push_back("ip -n " + hub + " link add " + bridge + " type bridge mcast_snooping 0");
    steps.push_back("ip -n " + hub + " link set " + bridge + " up");
    for (int side = 0; side < sides; ++side) {
      const std::string port = "qbp" + tag + static_cast<char>('a' + side);
      bridgePorts.push_back(port);
      steps.push_back("ip link add " + interfaces[side] + " type veth peer name " + port);
      steps.push_back("ip link set " + port + " netns " + hub);
      steps.push_back("ip -n " + hub + " link set " + port + " master " + bridge);
      steps.push_back("ip -n " + hub + " link set " + port + " up");
    }
  }
  for (int side = 0; side < sides; ++side) {
    const std::string in = "ip -n " + namespaces[side] + " ";
    const std::string& link = interfaces[side];
    steps.push_back("ip link set " + link + " netns " + namespaces[side]);
    // The peers talk as soon as the link is up: tentative addresses would drop their
    // first packets. With detection, the wait below outlasts it.
    if (!addressDetection) {
      steps.push_back("ip netns exec " + namespaces[side] +
                      " sh -c 'echo 0 > /proc/sys/net/ipv6/conf/" + link + "/accept_dad'");
    }
    steps.push_back(in + "link set lo up");
    steps.push_back(in + "addr add " + Ipv4(side) + "/16 dev " + link);
    steps.push_back(in + "link set " + link + " up");
    steps.push_back(in + "route add 224.0.0.0/4 dev " + link);
  }
  for (const std::string& step : steps) {
    if (!RunCommand(step)) {
      error = "setup step failed: " + step;
      break;
    }
  }
  if (error.empty()) {
    // The link-local address appears when the link is up, a moment after the command.
    for (int side = 0; side < sides && error.empty(); ++side) {
      const std::string show =
          "ip -n " + namespaces[side] + " -6 addr show dev " + interfaces[side] + " scope link";
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
        const std::string text = Output(show);
        if (text.find("fe80::") != std::string::npos &&
            text.find("tentative") == std::string::npos) {
          break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
          error = "no IPv6 link-local address on " + interfaces[side];
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  if (!error.empty()) {
    for (const std::string& ns : namespaces) RunCommand("ip netns del " + ns);
  }
}

NetnsLink::~NetnsLink() {
  if (!error.empty()) return;
  // Deleting a namespace deletes the veth end in it, and with it the pair.
  for (const std::string& ns : namespaces) RunCommand("ip netns del " + ns);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input = in[1];
  output = out[0];
}

ChildProcess::~ChildProcess() {
  if (pid > 0) Finish(std::chrono::seconds(5));
  if (output >= 0) close(output);
}

int ChildProcess::ReadAvailable(int timeoutMs) {
  if (output < 0) return -1;
  pollfd entry{output, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) return 0;
  char buffer[4096];
  const ssize_t got = read(output, buffer, sizeof buffer);
  if (got <= 0) {
    close(output);
    output = -1;
    return -1;
  }
  partial.append(buffer, static_cast<std::size_t>(got));
  for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
    // A Windows program under Wine ends its lines with CR LF.
    const bool crlf = end > 0 && partial[end - 1] == '\r';
    crlfLines += crlf ? 1 : 0;
    lines.push_back(partial.substr(0, crlf ? end - 1 : end));
    partial.erase(0, end + 1);
  }
  return static_cast<int>(got);
}

std::string ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (std::size_t i = 0;;) {
    for (; i < lines.size(); ++i) {
      if (match(lines[i])) return lines[i];
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    if (ReadAvailable(static_cast<int>(left.count())) < 0 && i == lines.size()) return {};
  }
}

void ChildProcess::SendLine(const std::string& line) {
  if (input < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(input, text.data(), text.size());
}

int ChildProcess::Finish(std::chrono::milliseconds limit) {
  if (input >= 0) {
    close(input);
    input = -1;
  }
  if (pid <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    ReadAvailable(10);
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  while (ReadAvailable(0) > 0) {
  }
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
  if (input >= 0) close(input);
  input = -1;
  while (ReadAvailable(0) > 0) {
  }
}

bool ChildProcess::Signal(int signal) { return pid > 0 && kill(pid, signal) == 0; }

std::string ChildProcess::Transcript() const {
  std::string text;
  for (const std::string& line : lines) text += "  | " + line + "\n";
  return text;
}

}  // namespace Quillbay::Testing
