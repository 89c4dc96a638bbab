// Files pasted from one peer console into another (run it from the bench preset, as root): two
// consoles in network namespaces joined by a veth pair, paired, at nice 0 and pinned nowhere,
// as a user's programs run. Alpha copies one 1 GiB file, and a folder of 10,000 files of
// 4 KiB; Beta pastes each into a folder of its own. Each is timed from the "copy files" line on
// Alpha to the end of the paste on Beta (its row completed: every file received, verified,
// durable and committed), with the CPU time (user and system, all threads) each console spent
// meanwhile: CPU time is steadier than wall time on a shared machine. Beside them, in the same
// run: one core's SHA-256 rate (`openssl speed`), `openssl dgst -sha256` of the same file,
// `cp` of it followed by `sync`, `scp` of it to an sshd of this run's own on [::1] followed by
// `sync` where one can run, and `cp -r` of the same folder followed by `sync`. Prints each run,
// the medians and the goals, with the load average before and after.
//
// With --compare CONSOLE, each run pastes the same files a second time, right after, between
// two consoles of another build (say the main branch's quillbay-peer): interleaved pairs
// under the same load, printed with their ratios. --console runs another console in place of
// this build's (to swap the order of a pair).
//
// Arguments: [--runs N] [--folder DIR] (where the files are made; the system's temporary folder
// by default: a file system like the user's, not a RAM disk) [--compare CONSOLE]
// [--console CONSOLE].
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bench_references_posix.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/support/console_files.h"

namespace Quillbay::Testing {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint64_t kLargeBytes = 1ull << 30;
constexpr int kSmallFiles = 10000;
constexpr std::uint64_t kSmallBytes = 4096;
constexpr std::chrono::minutes kLimit{20};

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double SecondsOf(const std::string& command) {
  const auto start = Clock::now();
  if (!RunCommand(command)) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The CPU time (user and system, all threads) of process `pid` so far, in seconds; the console
// is the process its command line started (ip netns exec, nice and env exec into it).
double CpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces; the fields after it are fixed: utime and stime
  // are the 12th and 13th after the state.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0.0;
  for (int i = 0; i < 13 && fields >> field; ++i) {
    if (i == 11 || i == 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Paste {
  double seconds = -1;  // Negative when it did not complete.
  double sourceCpu = 0;
  double destinationCpu = 0;
};

// From "copy files SOURCE" on Alpha to Beta's row of the paste into `destination` completed.
Paste PasteOf(ConsoleProcess& alpha, ConsoleProcess& beta, const fs::path& source,
              const fs::path& destination) {
  fs::create_directories(destination);
  const std::size_t mark = Mark(beta);
  const double alphaBefore = CpuSeconds(alpha.Process().Pid());
  const double betaBefore = CpuSeconds(beta.Process().Pid());
  const auto start = Clock::now();
  alpha.Send("copy files " + Quoted(source));
  Paste paste;
  if (LineSince(beta, mark, [](const std::string& l) { return StartsWith(l, "offer "); }).empty()) {
    return paste;
  }
  beta.Send("paste " + Utf8(destination));
  const std::string row = FinalRowSince(beta, mark, "receive", kLimit);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  paste.sourceCpu = CpuSeconds(alpha.Process().Pid()) - alphaBefore;
  paste.destinationCpu = CpuSeconds(beta.Process().Pid()) - betaBefore;
  if (PhaseOf(row) != 8) {
    std::fprintf(stderr, "the paste did not complete: %s\n", row.c_str());
    return paste;
  }
  paste.seconds = seconds;
  return paste;
}

// The pastes of one build's consoles in one run.
struct Pastes {
  std::vector<Paste> large, small;
};

// Starts two consoles of `program` (this build's when empty), pairs them, pastes the large file
// and the folder once each into Beta's home, and stops them. False when they did not pair.
bool PasteBoth(const NetnsLink& link, const std::string& program, const fs::path& large,
               const fs::path& small, Pastes& pastes) {
  PeerFolders alphaFolders, betaFolders;
  ConsoleProcess::Options options;
  options.raised = false;
  options.program = program;
  ConsoleProcess alpha(FilesConsole(link, 0, alphaFolders, "Alpha", options));
  ConsoleProcess beta(FilesConsole(link, 1, betaFolders, "Beta", options));
  const bool paired = AlphaAndBetaReady(alpha, beta);
  if (!paired) {
    std::fprintf(stderr, "the consoles did not pair:\n%s\n%s\n", alpha.Transcript().c_str(),
                 beta.Transcript().c_str());
  } else {
    pastes.large.push_back(PasteOf(alpha, beta, large, betaFolders.home / "large"));
    pastes.small.push_back(PasteOf(alpha, beta, small, betaFolders.home / "small"));
  }
  alpha.Send("quit");
  beta.Send("quit");
  alpha.Process().Finish(std::chrono::seconds(30));
  beta.Process().Finish(std::chrono::seconds(30));
  return paired;
}

template <typename Figure>
double MedianOf(const std::vector<Paste>& pastes, Figure figure) {
  std::vector<double> values;
  for (const Paste& paste : pastes) values.push_back(figure(paste));
  return Median(values);
}

double Wall(const Paste& p) { return p.seconds; }
double SourceCpu(const Paste& p) { return p.sourceCpu; }
double DestinationCpu(const Paste& p) { return p.destinationCpu; }

void PrintPastes(const char* name, const std::vector<Paste>& pastes, std::uint64_t bytes) {
  const double gib = bytes / (1024.0 * 1024.0 * 1024.0);
  std::printf("  %-34s %6.2f s, CPU Alpha %5.2f s (%5.2f s/GiB), Beta %5.2f s (%5.2f s/GiB); runs",
              name, MedianOf(pastes, Wall), MedianOf(pastes, SourceCpu),
              MedianOf(pastes, SourceCpu) / gib, MedianOf(pastes, DestinationCpu),
              MedianOf(pastes, DestinationCpu) / gib);
  for (const Paste& p : pastes) {
    std::printf(" %.2f (%.2f+%.2f)", p.seconds, p.sourceCpu, p.destinationCpu);
  }
  std::printf("\n");
}

void PrintRatios(const char* name, const std::vector<Paste>& ours,
                 const std::vector<Paste>& theirs) {
  if (theirs.empty()) return;
  std::printf("  %-34s wall %.2f, CPU Alpha %.2f, CPU Beta %.2f of the compared build's\n", name,
              MedianOf(ours, Wall) / MedianOf(theirs, Wall),
              MedianOf(ours, SourceCpu) / MedianOf(theirs, SourceCpu),
              MedianOf(ours, DestinationCpu) / MedianOf(theirs, DestinationCpu));
}

void PrintRuns(const char* name, const std::vector<double>& seconds) {
  std::printf("  %-34s %6.2f s; runs", name, Median(seconds));
  for (double s : seconds) std::printf(" %.2f", s);
  std::printf("\n");
}

int Run(int runs, const fs::path& where, const std::string& console, const std::string& compare) {
  NetnsLink link;
  if (!link.Ready()) {
    std::fprintf(stderr, "no namespace link: %s\n", link.Error().c_str());
    return 1;
  }
  TempFolder scratch;
  const fs::path source = where / ("quillbay-files-bench-" + std::to_string(::getpid()));
  const fs::path large = source / "large.bin";
  const fs::path small = source / "small";
  fs::create_directories(small);
  std::printf("making the files in %s\n", source.c_str());
  WriteData(large, kLargeBytes, 7);
  for (int i = 0; i < kSmallFiles; ++i) {
    WriteData(small / ("file" + std::to_string(i) + ".dat"), kSmallBytes,
              static_cast<std::uint64_t>(i) + 100);
  }
  RunCommand("sync");
  const LoopbackSshd sshd(scratch / "ssh");
  if (!compare.empty()) std::printf("compared build's console: %s\n", compare.c_str());
  std::printf("load average before: %s (%u cores)\n", LoadAverage().c_str(),
              std::thread::hardware_concurrency());
  Pastes ours, theirs;
  std::vector<double> shaRate, digest, copyLarge, scpLarge, copySmall;
  bool failed = false;
  for (int run = 0; run < runs; ++run) {
    failed = !PasteBoth(link, console, large, small, ours) || failed;
    if (!compare.empty()) failed = !PasteBoth(link, compare, large, small, theirs) || failed;
    shaRate.push_back(OpensslSha256Rate());
    digest.push_back(OpensslDigestSeconds(large));
    const fs::path copied = scratch / ("cp" + std::to_string(run));
    fs::create_directories(copied);
    copyLarge.push_back(
        SecondsOf("cp '" + large.string() + "' '" + copied.string() + "/' && sync"));
    if (sshd.Usable()) {
      scpLarge.push_back(
          SecondsOf(sshd.Scp(large.string(), (copied / "scp.bin").string()) + " && sync"));
    }
    copySmall.push_back(
        SecondsOf("cp -r '" + small.string() + "' '" + copied.string() + "/' && sync"));
    std::error_code ignored;
    fs::remove_all(copied, ignored);
    failed = failed || ours.large.back().seconds < 0 || ours.small.back().seconds < 0;
    std::printf("run %d: 1 GiB paste %.2f s; 10,000 x 4 KiB paste %.2f s", run + 1,
                ours.large.back().seconds, ours.small.back().seconds);
    if (!compare.empty()) {
      std::printf(" (compared build %.2f s, %.2f s)", theirs.large.back().seconds,
                  theirs.small.back().seconds);
    }
    std::printf("; SHA-256 %.0f MB/s, openssl dgst %.2f s, cp + sync %.2f s", shaRate.back(),
                digest.back(), copyLarge.back());
    if (!scpLarge.empty()) std::printf(", scp + sync %.2f s", scpLarge.back());
    std::printf(", cp -r + sync %.2f s\n", copySmall.back());
    std::fflush(stdout);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  std::printf("medians of %d runs (CPU: each console's time during the paste):\n", runs);
  PrintPastes("1 GiB file, paste", ours.large, kLargeBytes);
  if (!compare.empty()) PrintPastes("1 GiB file, compared build", theirs.large, kLargeBytes);
  PrintRatios("1 GiB file, this build", ours.large, theirs.large);
  std::printf("  %-34s %6.0f MB/s; runs", "SHA-256 one core (openssl speed)", Median(shaRate));
  for (double r : shaRate) std::printf(" %.0f", r);
  std::printf("\n");
  PrintRuns("openssl dgst -sha256 of the file", digest);
  PrintRuns("cp + sync of the file", copyLarge);
  if (!scpLarge.empty()) PrintRuns("scp + sync of the file", scpLarge);
  PrintPastes("10,000 files of 4 KiB, paste", ours.small, kSmallFiles * kSmallBytes);
  if (!compare.empty()) {
    PrintPastes("10,000 files, compared build", theirs.small, kSmallFiles * kSmallBytes);
  }
  PrintRatios("10,000 files, this build", ours.small, theirs.small);
  PrintRuns("cp -r + sync of the folder", copySmall);

  const double largeSeconds = MedianOf(ours.large, Wall);
  const double rate = kLargeBytes / largeSeconds / 1e6;
  std::printf("goals:\n");
  std::printf("  1 GiB paste at least 0.5 of the SHA-256 rate: %.0f of %.0f MB/s (%.2f)\n", rate,
              Median(shaRate), rate / Median(shaRate));
  if (scpLarge.empty()) {
    std::printf("  1 GiB paste at least twice scp + sync: no sshd here\n");
  } else {
    std::printf("  1 GiB paste at least twice scp + sync: %.2f s against %.2f s (%.2f times)\n",
                largeSeconds, Median(scpLarge), Median(scpLarge) / largeSeconds);
  }
  const double smallSeconds = MedianOf(ours.small, Wall);
  std::printf(
      "  10,000 files at most three times cp -r + sync: %.2f s against %.2f s (%.2f times)\n",
      smallSeconds, Median(copySmall), smallSeconds / Median(copySmall));
  std::error_code ignored;
  fs::remove_all(source, ignored);
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace Quillbay::Testing

int main(int argc, char** argv) {
  int runs = 3;
  std::filesystem::path where = std::filesystem::temp_directory_path();
  std::string compare;
  std::string console;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--folder") == 0) where = argv[i + 1];
    if (std::strcmp(argv[i], "--compare") == 0) compare = argv[i + 1];
    if (std::strcmp(argv[i], "--console") == 0) console = argv[i + 1];
  }
  return Quillbay::Testing::Run(runs, where, console, compare);
}
