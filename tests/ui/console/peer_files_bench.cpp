// Files pasted from one peer console into another (run it from the bench preset, as root): two
// consoles in network namespaces joined by a veth pair, paired. Alpha copies one 1 GiB file,
// and a folder of 10,000 files of 4 KiB; Beta pastes each into a folder of its own. Each is
// timed from the "copy files" line on Alpha to the end of the paste on Beta (its row
// completed: every file received, verified, durable and committed). Beside them, in the same
// run: `sha256sum` of the same file (one core), and `cp -r` of the same folder followed by
// `sync`. Prints each run and the medians, with the load average before and after.
//
// Arguments: [--runs N] [--folder DIR] (where the files are made; the system's temporary folder
// by default: a file system like the user's, not a RAM disk).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// From "copy files SOURCE" on Alpha to Beta's row of the paste into `destination` completed;
// negative when it did not complete.
double PasteSeconds(ConsoleProcess& alpha, ConsoleProcess& beta, const fs::path& source,
                    const fs::path& destination) {
  fs::create_directories(destination);
  const std::size_t mark = Mark(beta);
  const auto start = Clock::now();
  alpha.Send("copy files " + Quoted(source));
  if (LineSince(beta, mark, [](const std::string& l) { return StartsWith(l, "offer "); }).empty()) {
    return -1;
  }
  beta.Send("paste " + Utf8(destination));
  const std::string row = FinalRowSince(beta, mark, "receive", kLimit);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (PhaseOf(row) != 8) {
    std::fprintf(stderr, "the paste did not complete: %s\n", row.c_str());
    return -1;
  }
  return seconds;
}

int Run(int runs, const fs::path& where) {
  NetnsLink link;
  if (!link.Ready()) {
    std::fprintf(stderr, "no namespace link: %s\n", link.Error().c_str());
    return 1;
  }
  PeerFolders alphaFolders, betaFolders;
  // The files live under `where`, the homes point at them there.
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
  const fs::path betaHome = betaFolders.home.Path();

  ConsoleProcess alpha(FilesConsole(link, 0, alphaFolders, "Alpha"));
  ConsoleProcess beta(FilesConsole(link, 1, betaFolders, "Beta"));
  if (!AlphaAndBetaReady(alpha, beta)) {
    std::fprintf(stderr, "the consoles did not pair:\n%s\n%s\n", alpha.Transcript().c_str(),
                 beta.Transcript().c_str());
    return 1;
  }
  std::printf("load average before: %s (%u cores)\n", LoadAverage().c_str(),
              std::thread::hardware_concurrency());
  std::vector<double> largePaste, hash, smallPaste, copy;
  bool failed = false;
  for (int run = 0; run < runs; ++run) {
    const fs::path copied = scratch / ("cp" + std::to_string(run));
    hash.push_back(SecondsOf("taskset -c 0 sha256sum '" + large.string() + "' >/dev/null"));
    largePaste.push_back(
        PasteSeconds(alpha, beta, large, betaHome / ("large" + std::to_string(run))));
    copy.push_back(SecondsOf("cp -r '" + small.string() + "' '" + copied.string() + "' && sync"));
    smallPaste.push_back(
        PasteSeconds(alpha, beta, small, betaHome / ("small" + std::to_string(run))));
    failed = failed || largePaste.back() < 0 || smallPaste.back() < 0;
    std::printf(
        "run %d: 1 GiB paste %.2f s, sha256sum %.2f s; 10,000 x 4 KiB paste %.2f s, "
        "cp -r + sync %.2f s\n",
        run + 1, largePaste.back(), hash.back(), smallPaste.back(), copy.back());
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(betaHome / ("large" + std::to_string(run)), ignored);
    fs::remove_all(betaHome / ("small" + std::to_string(run)), ignored);
    fs::remove_all(copied, ignored);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  std::printf("medians of %d runs:\n", runs);
  std::printf("  1 GiB file: paste %.2f s, sha256sum on one core %.2f s: %.2f times (goal 1.5)\n",
              Median(largePaste), Median(hash), Median(largePaste) / Median(hash));
  std::printf("  10,000 files of 4 KiB: paste %.2f s, cp -r + sync %.2f s: %.2f times (goal 3)\n",
              Median(smallPaste), Median(copy), Median(smallPaste) / Median(copy));
  alpha.Send("quit");
  beta.Send("quit");
  alpha.Process().Finish(std::chrono::seconds(30));
  beta.Process().Finish(std::chrono::seconds(30));
  std::error_code ignored;
  fs::remove_all(source, ignored);
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace Quillbay::Testing

int main(int argc, char** argv) {
  int runs = 3;
  std::filesystem::path where = std::filesystem::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--folder") == 0) where = argv[i + 1];
  }
  return Quillbay::Testing::Run(runs, where);
}
