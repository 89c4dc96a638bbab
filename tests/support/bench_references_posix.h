#pragma once
// The references the benchmarks measure beside their figures, in the same run (host build,
// bench preset): a started program with its resource use, `openssl speed` and `openssl dgst`
// for SHA-256, and an sshd of the benchmark's own on the loopback for `scp`. Needs
// tests/network/support/loopback_sockets.cpp.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/network/support/loopback_sockets.h"
#include "tests/support/name_value_lines.h"
#include "tests/support/read_file.h"

extern char** environ;

namespace Quillbay::Testing {

using BenchClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline double BenchSeconds(BenchClock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// What a program used, from wait4.
struct ProgramUse {
  long peakKiB = -1;        // Peak resident memory.
  double cpuSeconds = 0.0;  // User and system time of all its threads.
};

// A started program whose output goes to a file, waited for with its resource use.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const fs::path& output) : output(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // The value of "name=" once printed (polled: this is a benchmark, not a test); empty when the
  // program ended without printing it (a source it could not read, say).
  std::string WaitFor(const std::string& name) const {
    for (;;) {
      // Looked at before the output, so that a line printed just before the end is still read.
      siginfo_t ended{};
      const bool over =
          pid <= 0 ||
          waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          ended.si_pid == pid;
      std::ifstream in(output);
      for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
      }
      if (over) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Waits for the end; what it used.
  ProgramUse Finish() {
    int status = 0;
    rusage usage{};
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return {};
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return {usage.ru_maxrss, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
  }

  // Ends the program and waits for it.
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    Finish();
    pid = -1;
  }

  std::map<std::string, std::string> Values() const {
    return NameValueLines(ReadWholeFile(output));
  }

 private:
  fs::path output;
  pid_t pid = -1;
};

inline bool RunShell(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

inline bool Accepts(std::uint16_t port) { return Network::Testing::Connect(port).Valid(); }

// An sshd of this run's own on [::1], with its own host key and one client key, so that `scp`
// can be timed over the loopback without touching the machine's ssh set-up. Usable() is false
// where sshd is not installed or does not start; the bench then leaves the scp reference out.
class LoopbackSshd {
 public:
  explicit LoopbackSshd(const fs::path& folder) : folder(folder) {
    if (!fs::exists("/usr/sbin/sshd") || (port = Network::Testing::UnusedPort()) == 0) return;
    const passwd* user = getpwuid(getuid());
    if (user == nullptr) return;
    userName = user->pw_name;
    fs::create_directories(folder);
    // sshd refuses keys and folders that others could change.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const std::string f = folder.string();
    const auto newKey = [&f](const std::string& name) {
      return RunShell("ssh-keygen -q -t ed25519 -N '' -f '" + f + "/" + name + "'");
    };
    if (!newKey("host") || !newKey("client")) return;
    fs::copy_file(folder / "client.pub", folder / "authorized");
    // sshd's privilege separation needs the folder; a user who cannot make it finds out below.
    std::error_code ignored;
    fs::create_directories("/run/sshd", ignored);
    std::ofstream(folder / "sshd_config")
        << "ListenAddress [::1]:" << port << "\nHostKey " << f << "/host\nAuthorizedKeysFile " << f
        << "/authorized\nPidFile none\nPasswordAuthentication no\n"
        << "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nUsePAM no\n"
        << "StrictModes no\nSubsystem sftp internal-sftp\n";
    server = std::make_unique<Program>(
        std::vector<std::string>{"/usr/sbin/sshd", "-D", "-f", f + "/sshd_config"},
        folder / "sshd.out");
    for (int i = 0; i < 100 && !Accepts(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ofstream(folder / "probe") << "probe\n";
    usable = Accepts(port) && RunShell(Scp(f + "/probe", f + "/probe.copy") + " 2>/dev/null");
  }
  ~LoopbackSshd() {
    if (server) server->Stop();
  }
  LoopbackSshd(const LoopbackSshd&) = delete;
  LoopbackSshd& operator=(const LoopbackSshd&) = delete;

  bool Usable() const { return usable; }

  // The command that copies `from` to `to` on this machine through the sshd.
  std::string Scp(const std::string& from, const std::string& to) const {
    return "scp -q -P " + std::to_string(port) + " -i '" + folder.string() +
           "/client' -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
           "-o LogLevel=ERROR '" +
           from + "' '" + userName + "@[::1]:" + to + "'";
  }

 private:
  fs::path folder;
  std::uint16_t port = 0;
  std::string userName;
  std::unique_ptr<Program> server;
  bool usable = false;
};

// One core's SHA-256 rate in MB/s: `openssl speed -evp sha256` on 256 KiB blocks (one process,
// so one core; the SHA instructions where the processor has them); 0 when the tool is not there.
inline double OpensslSha256Rate() {
  FILE* speed = popen("openssl speed -evp sha256 -bytes 262144 -seconds 3 2>/dev/null", "r");
  if (speed == nullptr) return 0.0;
  std::string last;
  char line[512];
  while (std::fgets(line, sizeof line, speed) != nullptr) {
    if (std::string(line).rfind("sha256", 0) == 0) last = line;
  }
  pclose(speed);
  if (last.empty()) return 0.0;
  // In 1000s of bytes per second, the last column.
  return std::strtod(last.c_str() + last.find_last_of(' ') + 1, nullptr) * 1000.0 / 1e6;
}

// `openssl dgst -sha256` of `file`, in seconds.
inline double OpensslDigestSeconds(const std::filesystem::path& file) {
  const BenchClock::time_point start = BenchClock::now();
  RunShell("openssl dgst -sha256 '" + file.string() + "' >/dev/null");
  return BenchSeconds(BenchClock::now() - start);
}

}  // namespace Quillbay::Testing
