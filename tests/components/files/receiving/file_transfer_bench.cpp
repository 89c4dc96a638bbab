// Whole transfers between two processes of file_transfer_driver over the IPv6 loopback (bench
// preset: optimised, no sanitizers), beside references measured in the same run:
//   - one file of 1 GiB (and one of 64 MiB, to show that memory does not grow with the file),
//     against one core's SHA-256 rate (both ends hash every byte once) measured here with the
//     same hasher, and `openssl speed -evp sha256` on 256 KiB blocks;
//     `openssl dgst -sha256` of the file, `cp` of it followed by `sync`, and, where an sshd can
//     run (/usr/sbin/sshd), `scp` of it to an sshd of this run's own on [::1] followed by `sync`;
//   - 10,000 files of 4 KiB in 100 folders, against `cp -r` of the same tree followed by `sync`,
//     a copy followed by one syncfs (the pace of one flush per batch) and a copy that fsyncs
//     each file before the next (the pace of one flush per file).
// Every case runs --runs times (3 by default), interleaved with its references, and the median
// is printed; each run writes into a fresh parent folder, so no run finds the last one's
// folder entries. A transfer is timed from the start of the source process (which scans) to
// the end of both; each process's peak resident memory comes from wait4. The sources are
// written and synced before anything is timed, so every run reads them from the page cache.
//
//   file_transfer_bench [--work FOLDER] [--big-mib N] [--files N] [--runs N]
// --big-mib 0 leaves the one-file cases out, --files 0 the small-file ones.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "network/base/sha256.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/support/name_value_lines.h"
#include "tests/support/read_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kBlock = 262144;  // The largest chunk the transfer sends.

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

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

  // Waits for the end; the peak resident memory in KiB.
  long Finish() {
    int status = 0;
    rusage usage{};
    if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
  }

  // Ends the program and waits for it.
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    Finish();
    pid = -1;
  }

  std::map<std::string, std::string> Values() const {
    return Quillbay::Testing::NameValueLines(Quillbay::Testing::ReadWholeFile(output));
  }

 private:
  fs::path output;
  pid_t pid = -1;
};

bool RunShell(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

bool Accepts(std::uint16_t port) { return Quillbay::Network::Testing::Connect(port).Valid(); }

// An sshd of this run's own on [::1], with its own host key and one client key, so that `scp`
// can be timed over the loopback without touching the machine's ssh set-up. Usable() is false
// where sshd is not installed or does not start; the bench then leaves the scp reference out.
class LoopbackSshd {
 public:
  explicit LoopbackSshd(const fs::path& folder) : folder(folder) {
    if (!fs::exists("/usr/sbin/sshd") || (port = Quillbay::Network::Testing::UnusedPort()) == 0)
      return;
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

// This machine's SHA-256 rate on one core in MB/s, with the hasher both ends use.
double Sha256Rate() {
  std::vector<std::uint8_t> block(kBlock, 0x5A);
  Quillbay::Sha256Hasher hasher;
  std::size_t hashed = 0;
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(3)) {
    for (int i = 0; i < 64; ++i) hasher.Update(block.data(), block.size());
    hashed += 64 * block.size();
  }
  Quillbay::Sha256Digest digest{};
  hasher.Finish(digest);
  return hashed / Seconds(Clock::now() - start) / 1e6;
}

// `openssl speed -evp sha256` on 256 KiB blocks in MB/s; 0 when the tool is not there.
double OpensslSha256Rate() {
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

void WriteBigFile(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kBlock / 8);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t written = 0; written < bytes; written += kBlock) {
    for (std::uint64_t& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(kBlock, bytes - written)));
  }
}

void WriteSmallFiles(const fs::path& folder, int files) {
  std::string content(4096, '\0');
  for (int i = 0; i < files; ++i) {
    const fs::path sub = folder / ("d" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(sub);
    for (std::size_t j = 0; j < content.size(); ++j) content[j] = static_cast<char>(i * 7 + j);
    std::ofstream(sub / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << content;
  }
}

struct Side {
  std::string identity;  // XDG_DATA_HOME.
  std::string key;
};

struct TransferFigures {
  double seconds = 0;
  long sourcePeakKiB = 0;
  long destinationPeakKiB = 0;
  std::string outcome;
};

class Bench {
 public:
  Bench(fs::path work, std::string driver) : work(std::move(work)), driver(std::move(driver)) {
    for (Side* side : {&source, &destination}) {
      side->identity = (this->work / (side == &source ? "id-source" : "id-destination")).string();
      Program identity({"env", "XDG_DATA_HOME=" + side->identity, this->driver, "identity"},
                       this->work / "identity.out");
      identity.Finish();
      side->key = identity.Values()["local"];
    }
  }

  // Transfers `item` (a copy) into a fresh destination folder under a fresh parent.
  TransferFigures Transfer(const fs::path& item) {
    const fs::path into = FreshFolder("to");
    const std::string ids =
        std::string(32, '1') + ":" + std::string(32, '2') + ":" + std::string(32, '3');
    const std::string token(64, '4');
    const Clock::time_point start = Clock::now();
    Program sending({"env", "XDG_DATA_HOME=" + source.identity, driver, "send", "--listen", "--key",
                     destination.key, "--ids", ids, "--token", token, item.string()},
                    work / "source.out");
    const std::string port = sending.WaitFor("port");
    if (port.empty()) {
      TransferFigures failed;
      sending.Finish();
      failed.seconds = Seconds(Clock::now() - start);
      failed.outcome = "source ended: " + ReadWholeSourceOutput();
      return failed;
    }
    Program receiving({"env", "XDG_DATA_HOME=" + destination.identity, driver, "receive",
                       "--connect", port, "--key", source.key, "--ids", ids, "--token", token,
                       "--into", into.string(), "--names", item.filename().string()},
                      work / "destination.out");
    TransferFigures figures;
    figures.destinationPeakKiB = receiving.Finish();
    figures.sourcePeakKiB = sending.Finish();
    figures.seconds = Seconds(Clock::now() - start);
    const std::map<std::string, std::string> values = receiving.Values();
    const auto fres = values.find("fres");
    const auto received = values.find("receive");
    figures.outcome = fres != values.end()       ? fres->second
                      : received != values.end() ? received->second
                                                 : "no outcome";
    return figures;
  }

  // What the source printed, on one line.
  std::string ReadWholeSourceOutput() const {
    std::string text = Quillbay::Testing::ReadWholeFile(work / "source.out");
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }

  // `cp -r` of `item` into a fresh folder followed by `sync`, in seconds.
  double CopyAndSync(const fs::path& item) {
    const fs::path into = FreshFolder("cp");
    const Clock::time_point start = Clock::now();
    RunShell("cp -r '" + item.string() + "' '" + into.string() + "/' && sync");
    return Seconds(Clock::now() - start);
  }

  // `scp` of `file` through `sshd` into a fresh folder followed by `sync`, in seconds.
  double ScpAndSync(const LoopbackSshd& sshd, const fs::path& file) {
    const fs::path into = FreshFolder("scp");
    const Clock::time_point start = Clock::now();
    RunShell(sshd.Scp(file.string(), (into / file.filename()).string()) + " && sync");
    return Seconds(Clock::now() - start);
  }

  // Every file of the tree `item` copied, in seconds: with `fsyncEach` each file fsynced before
  // the next one (the pace of one flush per file), else the whole copy made durable at the end
  // with one syncfs of the destination's file system (the pace of one flush per batch).
  double CopyTree(const fs::path& item, bool fsyncEach) {
    const fs::path into = FreshFolder(fsyncEach ? "fsync" : "syncfs") / item.filename();
    std::vector<char> buffer(kBlock);
    const Clock::time_point start = Clock::now();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(item)) {
      const fs::path target = into / fs::relative(entry.path(), item);
      if (entry.is_directory()) {
        fs::create_directories(target);
        continue;
      }
      fs::create_directories(target.parent_path());
      const int in = open(entry.path().c_str(), O_RDONLY);
      const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      for (ssize_t got; (got = read(in, buffer.data(), buffer.size())) > 0;) {
        if (write(out, buffer.data(), static_cast<std::size_t>(got)) != got) break;
      }
      if (fsyncEach) fsync(out);
      close(out);
      close(in);
    }
    if (!fsyncEach) {
      const int folder = open(into.c_str(), O_RDONLY | O_DIRECTORY);
      syncfs(folder);
      close(folder);
    }
    return Seconds(Clock::now() - start);
  }

  // `openssl dgst -sha256` of `file`, in seconds.
  double OpensslDigest(const fs::path& file) {
    const Clock::time_point start = Clock::now();
    RunShell("openssl dgst -sha256 '" + file.string() + "' >/dev/null");
    return Seconds(Clock::now() - start);
  }

 private:
  // A new, empty folder under a parent made for this run alone; the last run's folders are
  // removed first and everything is synced before the clock starts.
  fs::path FreshFolder(const std::string& name) {
    fs::remove_all(work / "runs");
    const fs::path into = work / "runs" / std::to_string(++runs) / name;
    fs::create_directories(into);
    RunShell("sync");
    return into;
  }

  int runs = 0;
  const fs::path work;
  const std::string driver;
  Side source;
  Side destination;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median run of a transfer, by time.
TransferFigures MedianTransfer(std::vector<TransferFigures> runs) {
  std::sort(runs.begin(), runs.end(), [](const TransferFigures& a, const TransferFigures& b) {
    return a.seconds < b.seconds;
  });
  return runs[runs.size() / 2];
}

void PrintTransfer(const char* name, std::uint64_t bytes, const TransferFigures& figures) {
  std::printf(
      "%-28s %8.2f s %9.1f MB/s   peak memory source %6.1f MiB, destination %6.1f MiB"
      "   (%s)\n",
      name, figures.seconds, bytes / figures.seconds / 1e6, figures.sourcePeakKiB / 1024.0,
      figures.destinationPeakKiB / 1024.0, figures.outcome.c_str());
}

void PrintRuns(const char* name, const std::vector<double>& seconds) {
  std::printf("  %-26s", name);
  for (double s : seconds) std::printf(" %6.2f", s);
  std::printf(" s\n");
}

std::vector<double> Times(const std::vector<TransferFigures>& runs) {
  std::vector<double> seconds;
  for (const TransferFigures& run : runs) seconds.push_back(run.seconds);
  return seconds;
}

// The small files: `files` of 4 KiB in the tree `tree`, transferred beside the copies.
void SmallFileCases(Bench& bench, const fs::path& tree, int files, int runs) {
  std::printf("\n%d files of 4 KiB, %d runs (medians; every run listed):\n", files, runs);
  std::vector<TransferFigures> smallRuns;
  std::vector<double> smallCopyRuns;
  std::vector<double> syncfsRuns;
  std::vector<double> fsyncRuns;
  for (int run = 0; run < runs; ++run) {
    smallRuns.push_back(bench.Transfer(tree));
    smallCopyRuns.push_back(bench.CopyAndSync(tree));
    syncfsRuns.push_back(bench.CopyTree(tree, false));
    fsyncRuns.push_back(bench.CopyTree(tree, true));
  }
  const TransferFigures small = MedianTransfer(smallRuns);
  const double smallCopy = Median(smallCopyRuns);
  const double syncfsOnce = Median(syncfsRuns);
  const double fsyncEach = Median(fsyncRuns);
  PrintTransfer("transfer tree", std::uint64_t(files) * 4096, small);
  std::printf("%-28s %8.2f s\n", "cp -r + sync tree", smallCopy);
  std::printf("%-28s %8.2f s\n", "copy + one syncfs", syncfsOnce);
  std::printf("%-28s %8.2f s\n", "copy + fsync each file", fsyncEach);
  PrintRuns("transfer runs", Times(smallRuns));
  PrintRuns("cp -r + sync runs", smallCopyRuns);
  PrintRuns("copy + one syncfs runs", syncfsRuns);
  PrintRuns("copy + fsync each runs", fsyncRuns);
  std::printf("  goal: at most 3 s: %.2f s\n", small.seconds);
  std::printf("  goal: at most three times cp -r + sync: %.2f s against %.2f s (%.2f times)\n",
              small.seconds, 3 * smallCopy, small.seconds / smallCopy);
  std::printf("  against copy + one syncfs: %.2f times its time\n", small.seconds / syncfsOnce);
  std::printf("  against copy + fsync each file: %.2f times its time\n", small.seconds / fsyncEach);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = fs::temp_directory_path() / "quillbay-transfer-bench";
  std::uint64_t bigMiB = 1024;
  int files = 10000;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--work") work = argv[i + 1];
    if (option == "--big-mib") bigMiB = std::strtoull(argv[i + 1], nullptr, 10);
    if (option == "--files") files = std::atoi(argv[i + 1]);
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  fs::remove_all(work);
  fs::create_directories(work / "from");
  std::printf("work folder %s\n", work.c_str());

  const std::uint64_t bigBytes = bigMiB << 20;
  constexpr std::uint64_t kSmallBig = std::uint64_t{64} << 20;
  if (bigMiB > 0) {
    WriteBigFile(work / "from/big.bin", bigBytes);
    WriteBigFile(work / "from/medium.bin", kSmallBig);
  }
  if (files > 0) WriteSmallFiles(work / "from/tree", files);
  RunShell("sync");

  Bench bench(work, QUILLBAY_TRANSFER_DRIVER);
  if (bigMiB == 0) {
    if (files > 0) SmallFileCases(bench, work / "from/tree", files, runs);
    fs::remove_all(work);
    return 0;
  }
  const double sha = Sha256Rate();
  const double opensslSha = OpensslSha256Rate();
  std::printf("\nReferences, one core:\n");
  std::printf("  SHA-256 (this program, the transfer's hasher, 256 KiB blocks): %.0f MB/s\n", sha);
  std::printf("  SHA-256 (openssl speed -evp sha256, 256 KiB blocks):           %.0f MB/s\n",
              opensslSha);

  std::printf("\nOne file, %d runs (medians; every run listed):\n", runs);
  std::vector<TransferFigures> bigRuns;
  std::vector<double> digestRuns;
  std::vector<double> bigCopyRuns;
  std::vector<double> scpRuns;
  const LoopbackSshd sshd(work / "ssh");
  for (int run = 0; run < runs; ++run) {
    bigRuns.push_back(bench.Transfer(work / "from/big.bin"));
    digestRuns.push_back(bench.OpensslDigest(work / "from/big.bin"));
    bigCopyRuns.push_back(bench.CopyAndSync(work / "from/big.bin"));
    if (sshd.Usable()) scpRuns.push_back(bench.ScpAndSync(sshd, work / "from/big.bin"));
  }
  const TransferFigures big = MedianTransfer(bigRuns);
  const double digest = Median(digestRuns);
  const double bigCopy = Median(bigCopyRuns);
  PrintTransfer(("transfer " + std::to_string(bigMiB) + " MiB").c_str(), bigBytes, big);
  const TransferFigures medium = bench.Transfer(work / "from/medium.bin");
  PrintTransfer("transfer 64 MiB", kSmallBig, medium);
  std::printf("%-28s %8.2f s %9.1f MB/s\n", "openssl dgst -sha256", digest,
              bigBytes / digest / 1e6);
  std::printf("%-28s %8.2f s %9.1f MB/s\n",
              ("cp + sync " + std::to_string(bigMiB) + " MiB").c_str(), bigCopy,
              bigBytes / bigCopy / 1e6);
  if (!scpRuns.empty()) {
    std::printf("%-28s %8.2f s %9.1f MB/s\n",
                ("scp + sync " + std::to_string(bigMiB) + " MiB").c_str(), Median(scpRuns),
                bigBytes / Median(scpRuns) / 1e6);
  }
  PrintRuns("transfer runs", Times(bigRuns));
  PrintRuns("openssl dgst runs", digestRuns);
  PrintRuns("cp + sync runs", bigCopyRuns);
  if (!scpRuns.empty()) PrintRuns("scp + sync runs", scpRuns);
  std::printf("  goal: at least half of one core's SHA-256 rate: %.0f of %.0f MB/s (%.2f)\n",
              bigBytes / big.seconds / 1e6, sha / 2, bigBytes / big.seconds / 1e6 / (sha / 2));
  std::printf("  goal: at least half of openssl dgst's rate: %.2f s against %.2f s (%.2f)\n",
              big.seconds, 2 * digest, 2 * digest / big.seconds);
  if (scpRuns.empty()) {
    std::printf(
        "  goal: at least twice scp + sync: no sshd here; against cp + sync: %.2f s against "
        "%.2f s (%.2f times)\n",
        big.seconds, bigCopy, bigCopy / big.seconds);
  } else {
    std::printf("  goal: at least twice scp + sync: %.2f s against %.2f s (%.2f times)\n",
                big.seconds, Median(scpRuns), Median(scpRuns) / big.seconds);
  }

  if (files > 0) SmallFileCases(bench, work / "from/tree", files, runs);
  fs::remove_all(work);
  return 0;
}
