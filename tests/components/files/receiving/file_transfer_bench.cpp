// Whole transfers between two processes of file_transfer_driver over the IPv6 loopback (bench
// preset: optimised, no sanitizers), beside references measured in the same run:
//   - one file of 1 GiB against one core's SHA-256 rate (`openssl speed -evp sha256` on 256 KiB
//     blocks; the goal is a transfer at least half as fast, as both ends hash every byte once),
//     `openssl dgst -sha256` of the same file, `cp` of it followed by `sync`, and, where an sshd
//     can run (/usr/sbin/sshd), `scp` of it to an sshd of this run's own on [::1] followed by
//     `sync` (the goal: at least twice as fast);
//   - one file of 64 MiB and one of --flat-mib (4 GiB by default), once each, to show that
//     memory does not grow with the file;
//   - 10,000 files of 4 KiB in 100 folders, against `cp -r` of the same tree followed by `sync`
//     (the goal: at most three times its time), a copy followed by one syncfs (the pace of one
//     flush per batch) and a copy that fsyncs each file before the next (one flush per file).
// Every case runs --runs times (3 by default), interleaved with its references, and the median
// is printed; each run writes into a fresh parent folder, so no run finds the last one's
// folder entries. A transfer is timed from the start of the source process (which scans) to
// the end of both; each process's peak resident memory and CPU time (user and system, all
// threads) come from wait4. CPU time is steadier than wall time on a shared machine. The
// sources are written and synced before anything is timed, so every run reads them from the
// page cache. Nothing is pinned or raised: the programs run as a user's would.
//
// With --compare DRIVER, every transfer is run a second time, right after the first, with
// another build's file_transfer_driver at both ends (say the main branch's), and both are
// printed with their ratio: interleaved pairs under the same load. --driver runs another
// driver in place of this build's (to swap the order of a pair).
//
//   file_transfer_bench [--work FOLDER] [--big-mib N] [--flat-mib N] [--files N] [--runs N]
//                       [--compare DRIVER] [--driver DRIVER]
// --big-mib 0 leaves the one-file cases out, --flat-mib 0 the largest file, --files 0 the
// small-file ones.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "network/base/sha256.h"
#include "tests/support/bench_references_posix.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Quillbay::Testing::BenchSeconds;
using Quillbay::Testing::LoopbackSshd;
using Quillbay::Testing::Program;
using Quillbay::Testing::ProgramUse;
using Quillbay::Testing::RunShell;

constexpr std::size_t kBlock = 262144;  // The largest chunk the transfer sends.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

double Seconds(Clock::duration duration) { return BenchSeconds(duration); }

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
  ProgramUse source;
  ProgramUse destination;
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

  // Transfers `item` (a copy) into a fresh destination folder under a fresh parent, with
  // `program` at both ends (this build's driver when empty).
  TransferFigures Transfer(const fs::path& item, const std::string& program = {}) {
    const std::string& run = program.empty() ? driver : program;
    const fs::path into = FreshFolder("to");
    const std::string ids =
        std::string(32, '1') + ":" + std::string(32, '2') + ":" + std::string(32, '3');
    const std::string token(64, '4');
    const Clock::time_point start = Clock::now();
    Program sending({"env", "XDG_DATA_HOME=" + source.identity, run, "send", "--listen", "--key",
                     destination.key, "--ids", ids, "--token", token, item.string()},
                    work / "source.out");
    const std::string port = sending.WaitFor("port");
    if (port.empty()) {
      TransferFigures failed;
      failed.source = sending.Finish();
      failed.seconds = Seconds(Clock::now() - start);
      failed.outcome = "source ended: " + ReadWholeSourceOutput();
      return failed;
    }
    Program receiving({"env", "XDG_DATA_HOME=" + destination.identity, run, "receive", "--connect",
                       port, "--key", source.key, "--ids", ids, "--token", token, "--into",
                       into.string(), "--names", item.filename().string()},
                      work / "destination.out");
    TransferFigures figures;
    figures.destination = receiving.Finish();
    figures.source = sending.Finish();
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

// The median of one figure of a set of transfers.
template <typename Figure>
double MedianOf(const std::vector<TransferFigures>& runs, Figure figure) {
  std::vector<double> values;
  for (const TransferFigures& run : runs) values.push_back(figure(run));
  return Median(values);
}

double SourceCpu(const TransferFigures& run) { return run.source.cpuSeconds; }
double DestinationCpu(const TransferFigures& run) { return run.destination.cpuSeconds; }
double WallTime(const TransferFigures& run) { return run.seconds; }

// The medians of wall time and of each side's CPU time, with the first run's memory peaks and
// outcome.
TransferFigures Medians(const std::vector<TransferFigures>& runs) {
  TransferFigures medians = runs[0];
  medians.seconds = MedianOf(runs, WallTime);
  medians.source.cpuSeconds = MedianOf(runs, SourceCpu);
  medians.destination.cpuSeconds = MedianOf(runs, DestinationCpu);
  return medians;
}

// One transfer: wall time, rate, CPU seconds per GiB of each side, peak memory of each side.
void PrintTransfer(const char* name, std::uint64_t bytes, const TransferFigures& figures) {
  const double gib = bytes / kGiB;
  std::printf(
      "%-24s %7.2f s %7.1f MB/s  CPU source %6.2f s (%5.2f s/GiB), destination %6.2f s "
      "(%5.2f s/GiB)  peak memory %5.1f / %5.1f MiB  (%s)\n",
      name, figures.seconds, bytes / figures.seconds / 1e6, figures.source.cpuSeconds,
      figures.source.cpuSeconds / gib, figures.destination.cpuSeconds,
      figures.destination.cpuSeconds / gib, figures.source.peakKiB / 1024.0,
      figures.destination.peakKiB / 1024.0, figures.outcome.c_str());
}

void PrintRuns(const char* name, const std::vector<double>& seconds) {
  std::printf("  %-26s", name);
  for (double s : seconds) std::printf(" %6.2f", s);
  std::printf(" s\n");
}

// Every run of a transfer: wall time, and CPU seconds of the source and the destination.
void PrintTransferRuns(const char* name, const std::vector<TransferFigures>& runs) {
  std::printf("  %-26s", name);
  for (const TransferFigures& run : runs) {
    std::printf(" %.2f (%.2f+%.2f)", run.seconds, run.source.cpuSeconds,
                run.destination.cpuSeconds);
  }
  std::printf(" s, wall (CPU source+destination)\n");
}

// The medians of this build's runs against the compared build's, which ran right after each.
void PrintComparison(const std::vector<TransferFigures>& ours,
                     const std::vector<TransferFigures>& theirs) {
  if (theirs.empty()) return;
  const auto line = [&](const char* what, double (*figure)(const TransferFigures&)) {
    const double a = MedianOf(ours, figure);
    const double b = MedianOf(theirs, figure);
    std::printf("  %-16s this build %6.2f s, compared build %6.2f s: %.2f of its\n", what, a, b,
                a / b);
  };
  std::printf("  medians, interleaved with the compared build (--compare):\n");
  line("wall time", WallTime);
  line("CPU source", SourceCpu);
  line("CPU destination", DestinationCpu);
}

// The small files: `files` of 4 KiB in the tree `tree`, transferred beside the copies.
void SmallFileCases(Bench& bench, const fs::path& tree, int files, int runs,
                    const std::string& compare) {
  std::printf("\n%d files of 4 KiB, %d runs (medians; every run listed):\n", files, runs);
  std::vector<TransferFigures> smallRuns, comparedRuns;
  std::vector<double> smallCopyRuns;
  std::vector<double> syncfsRuns;
  std::vector<double> fsyncRuns;
  for (int run = 0; run < runs; ++run) {
    smallRuns.push_back(bench.Transfer(tree));
    if (!compare.empty()) comparedRuns.push_back(bench.Transfer(tree, compare));
    smallCopyRuns.push_back(bench.CopyAndSync(tree));
    syncfsRuns.push_back(bench.CopyTree(tree, false));
    fsyncRuns.push_back(bench.CopyTree(tree, true));
  }
  const std::uint64_t bytes = std::uint64_t(files) * 4096;
  const double smallCopy = Median(smallCopyRuns);
  const double syncfsOnce = Median(syncfsRuns);
  const double fsyncEach = Median(fsyncRuns);
  const double seconds = MedianOf(smallRuns, WallTime);
  PrintTransfer("transfer tree", bytes, Medians(smallRuns));
  std::printf("%-24s %7.2f s\n", "cp -r + sync tree", smallCopy);
  std::printf("%-24s %7.2f s\n", "copy + one syncfs", syncfsOnce);
  std::printf("%-24s %7.2f s\n", "copy + fsync each file", fsyncEach);
  PrintTransferRuns("transfer runs", smallRuns);
  if (!comparedRuns.empty()) PrintTransferRuns("compared build runs", comparedRuns);
  PrintRuns("cp -r + sync runs", smallCopyRuns);
  PrintRuns("copy + one syncfs runs", syncfsRuns);
  PrintRuns("copy + fsync each runs", fsyncRuns);
  PrintComparison(smallRuns, comparedRuns);
  std::printf("  goal: at most three times cp -r + sync: %.2f s against %.2f s (%.2f times)\n",
              seconds, smallCopy, seconds / smallCopy);
  std::printf("  against copy + one syncfs: %.2f times its time\n", seconds / syncfsOnce);
  std::printf("  against copy + fsync each file: %.2f times its time\n", seconds / fsyncEach);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = fs::temp_directory_path() / "quillbay-transfer-bench";
  std::uint64_t bigMiB = 1024;
  std::uint64_t flatMiB = 4096;
  int files = 10000;
  int runs = 3;
  std::string compare;
  std::string driver = QUILLBAY_TRANSFER_DRIVER;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--work") work = argv[i + 1];
    if (option == "--big-mib") bigMiB = std::strtoull(argv[i + 1], nullptr, 10);
    if (option == "--flat-mib") flatMiB = std::strtoull(argv[i + 1], nullptr, 10);
    if (option == "--files") files = std::atoi(argv[i + 1]);
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--compare") compare = argv[i + 1];
    if (option == "--driver") driver = argv[i + 1];
  }
  fs::remove_all(work);
  fs::create_directories(work / "from");
  std::printf("work folder %s\n", work.c_str());
  if (!compare.empty()) std::printf("compared build's driver: %s\n", compare.c_str());

  const std::uint64_t bigBytes = bigMiB << 20;
  constexpr std::uint64_t kMediumBytes = std::uint64_t{64} << 20;
  if (bigMiB > 0) {
    WriteBigFile(work / "from/big.bin", bigBytes);
    WriteBigFile(work / "from/medium.bin", kMediumBytes);
  }
  if (files > 0) WriteSmallFiles(work / "from/tree", files);
  RunShell("sync");

  Bench bench(work, driver);
  if (bigMiB == 0) {
    if (files > 0) SmallFileCases(bench, work / "from/tree", files, runs, compare);
    fs::remove_all(work);
    return 0;
  }
  const double sha = Sha256Rate();
  const double opensslSha = Quillbay::Testing::OpensslSha256Rate();
  std::printf("\nReferences, one core:\n");
  std::printf("  SHA-256 (openssl speed -evp sha256, 256 KiB blocks):           %.0f MB/s\n",
              opensslSha);
  std::printf("  SHA-256 (this program, the transfer's hasher, 256 KiB blocks): %.0f MB/s\n", sha);

  std::printf("\nOne file, %d runs (medians; every run listed):\n", runs);
  std::vector<TransferFigures> bigRuns, comparedRuns;
  std::vector<double> digestRuns;
  std::vector<double> bigCopyRuns;
  std::vector<double> scpRuns;
  const LoopbackSshd sshd(work / "ssh");
  for (int run = 0; run < runs; ++run) {
    bigRuns.push_back(bench.Transfer(work / "from/big.bin"));
    if (!compare.empty()) comparedRuns.push_back(bench.Transfer(work / "from/big.bin", compare));
    digestRuns.push_back(Quillbay::Testing::OpensslDigestSeconds(work / "from/big.bin"));
    bigCopyRuns.push_back(bench.CopyAndSync(work / "from/big.bin"));
    if (sshd.Usable()) scpRuns.push_back(bench.ScpAndSync(sshd, work / "from/big.bin"));
  }
  const double seconds = MedianOf(bigRuns, WallTime);
  const double digest = Median(digestRuns);
  const double bigCopy = Median(bigCopyRuns);
  PrintTransfer(("transfer " + std::to_string(bigMiB) + " MiB").c_str(), bigBytes,
                Medians(bigRuns));
  std::printf("%-24s %7.2f s %7.1f MB/s\n", "openssl dgst -sha256", digest,
              bigBytes / digest / 1e6);
  std::printf("%-24s %7.2f s %7.1f MB/s\n",
              ("cp + sync " + std::to_string(bigMiB) + " MiB").c_str(), bigCopy,
              bigBytes / bigCopy / 1e6);
  if (!scpRuns.empty()) {
    std::printf("%-24s %7.2f s %7.1f MB/s\n",
                ("scp + sync " + std::to_string(bigMiB) + " MiB").c_str(), Median(scpRuns),
                bigBytes / Median(scpRuns) / 1e6);
  }
  PrintTransferRuns("transfer runs", bigRuns);
  if (!comparedRuns.empty()) PrintTransferRuns("compared build runs", comparedRuns);
  PrintRuns("openssl dgst runs", digestRuns);
  PrintRuns("cp + sync runs", bigCopyRuns);
  if (!scpRuns.empty()) PrintRuns("scp + sync runs", scpRuns);
  PrintComparison(bigRuns, comparedRuns);
  const double rate = bigBytes / seconds / 1e6;
  std::printf(
      "  goal: a transfer at least 0.5 of the SHA-256 rate (openssl speed, one core): "
      "%.0f of %.0f MB/s (%.2f)\n",
      rate, opensslSha, rate / opensslSha);
  std::printf("  against openssl dgst of the same file: %.2f s against %.2f s (%.2f of its rate)\n",
              seconds, digest, digest / seconds);
  if (scpRuns.empty()) {
    std::printf(
        "  goal: at least twice scp + sync: no sshd here; against cp + sync: %.2f s against "
        "%.2f s (%.2f times)\n",
        seconds, bigCopy, bigCopy / seconds);
  } else {
    std::printf("  goal: at least twice scp + sync: %.2f s against %.2f s (%.2f times)\n", seconds,
                Median(scpRuns), Median(scpRuns) / seconds);
  }

  // Memory must not grow with the file: the same peaks for 64 MiB as for the largest.
  std::printf("\nPeak memory by file size (one run each):\n");
  PrintTransfer("transfer 64 MiB", kMediumBytes, bench.Transfer(work / "from/medium.bin"));
  PrintTransfer(("transfer " + std::to_string(bigMiB) + " MiB").c_str(), bigBytes, bigRuns[0]);
  if (flatMiB > 0) {
    fs::remove(work / "from/medium.bin");
    WriteBigFile(work / "from/largest.bin", flatMiB << 20);
    RunShell("sync");
    PrintTransfer(("transfer " + std::to_string(flatMiB) + " MiB").c_str(), flatMiB << 20,
                  bench.Transfer(work / "from/largest.bin"));
    fs::remove(work / "from/largest.bin");
  }

  if (files > 0) SmallFileCases(bench, work / "from/tree", files, runs, compare);
  fs::remove_all(work);
  return 0;
}
