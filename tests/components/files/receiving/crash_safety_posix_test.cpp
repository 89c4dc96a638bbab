// Crash safety of whole transfers between two processes of the host build: 100 transfers, Copy
// or Cut of a tree of mixed files, each with the source or the destination killed (SIGKILL) at
// a random moment once their channel stands, or, for half of them, once the source has sent
// everything (so that kills land in the commit, the acknowledgement and a Cut's deletion too).
// Afterwards no source is lost (each source file is at the source, or, when a Cut had committed it,
// at the destination with the same content), no file stands at a final name with anything but its
// whole content, and a later transfer of what is left of the selection succeeds and leaves no
// staging folder behind, the killed receive's included. Four lanes run
// side by side, each in folders of its own. Where the kills landed is printed (and recorded as test
// properties), never asserted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "tests/components/files/support/source_tree.h"
#include "tests/components/files/support/transfer_driver_posix.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;
using Files = std::map<std::string, std::string>;  // Relative path to content.
using Testing::DriverPeer;
using Testing::DriverProcess;

constexpr int kLanes = 4;
constexpr int kTransfersPerLane = 25;
constexpr std::uint32_t kChunk = 65536;

// The selection of transfer `n`: a folder tree with an empty file, thirty small files, a file
// of sixteen chunks deep down, and a loose file beside it.
Files SelectionOf(int n) {
  Files files;
  std::mt19937 bytes(static_cast<unsigned>(n));
  std::string big(16 * kChunk, '\0');
  for (char& c : big) c = static_cast<char>(bytes());
  files["album/deep/er/big.bin"] = big;
  files["album/empty.txt"] = "";
  for (int i = 0; i < 30; ++i) {
    files["album/" + std::string(i % 2 ? "odd/" : "even/") + "f" + std::to_string(i) + ".txt"] =
        std::string(static_cast<std::size_t>(i * 137), static_cast<char>('a' + i % 26)) +
        std::to_string(n);
  }
  files["loose.txt"] = "loose " + std::to_string(n);
  return files;
}

// Files below `folder` with their contents; top-level ".Quillbay-" staging folders are left
// out and counted in `staging`.
Files FilesBelow(const std::filesystem::path& folder, int* staging = nullptr) {
  Files files;
  if (!std::filesystem::exists(folder)) return files;
  for (const std::string& item : Testing::TreeBelow(folder)) {
    if (item.starts_with(".Quillbay-")) {
      if (staging != nullptr && item.find('/') == std::string::npos) ++*staging;
      continue;
    }
    const std::filesystem::path path = folder / item;
    if (std::filesystem::is_regular_file(path))
      files[item] = Quillbay::Testing::ReadWholeFile(path);
  }
  return files;
}

// Where a kill landed, as the disk tells it afterwards.
enum class Landing {
  kNothingCommitted,
  kPartlyCommitted,
  kCommittedSourceWhole,
  kCutPartlyDeleted,
  kCompleted
};
const char* LandingName(Landing landing) {
  switch (landing) {
    case Landing::kNothingCommitted:
      return "nothingCommitted";
    case Landing::kPartlyCommitted:
      return "partlyCommitted";
    case Landing::kCommittedSourceWhole:
      return "committedSourceWhole";
    case Landing::kCutPartlyDeleted:
      return "cutPartlyDeleted";
    case Landing::kCompleted:
      return "completed";
  }
  return "?";
}

// How long the parts of a transfer nobody killed took, as last measured: from the channel's
// start, and from the source's last packet, to the destination's receipt of the result.
struct Windows {
  Clock::duration whole{};
  Clock::duration tail{};
};

struct Counts {
  std::mutex mutex;                     // Guards the maps.
  std::map<std::string, int> landings;  // "victim/landing".
  int staging = 0;
  int retries = 0;
};

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Killed processes never reach their leak check, and the others would only slow the run.
    for (const char* side : {"source", "destination"}) {
      DriverPeer peer = Testing::HostDriver(identities / side);
      peer.launcher.insert(peer.launcher.begin() + 1, "ASAN_OPTIONS=detect_leaks=0");
      peers.push_back(peer);
    }
  }

  // One lane: a calibration transfer, then its share of killed transfers each followed by a
  // retry. Failures are reported with the lane and the transfer.
  void RunLane(int lane) {
    std::mt19937 random(static_cast<unsigned>(19 + lane));
    const std::filesystem::path folder = root / ("lane" + std::to_string(lane));
    Windows windows = Calibrate(folder);
    for (int i = 0; i < kTransfersPerLane; ++i) {
      const int n = lane * kTransfersPerLane + i;
      SCOPED_TRACE("lane " + std::to_string(lane) + " transfer " + std::to_string(n));
      const std::filesystem::path source = folder / ("source" + std::to_string(n));
      const std::filesystem::path destination = folder / ("destination" + std::to_string(n));
      const Files selection = SelectionOf(n);
      for (const auto& [path, content] : selection) Testing::WriteFileAt(source, path, content);
      std::filesystem::create_directories(destination);
      const bool cut = random() % 2 == 0;
      const bool killSource = random() % 2 == 0;
      const bool afterSent = random() % 2 == 0;
      const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(
          (afterSent ? windows.tail : windows.whole) * (random() % 1000) / 1000);

      RunKilled(source, destination, cut, killSource, afterSent, delay);
      const Landing landing = CheckAfterKill(selection, source, destination, cut);
      const std::optional<Windows> retried = Retry(selection, source, destination, cut);
      if (retried) windows = *retried;
      int staging = 0;
      FilesBelow(destination, &staging);
      // The next receive into the destination removed what the killed one left.
      if (retried) {
        EXPECT_EQ(staging, 0) << "staging folders left after the next receive";
      }
      std::lock_guard lock(counts.mutex);
      ++counts
            .landings[std::string(killSource ? "source/" : "destination/") + LandingName(landing)];
      counts.staging += staging;
      if (retried) ++counts.retries;
    }
  }

  Testing::TransferRequest Request(const std::filesystem::path& source,
                                   const std::filesystem::path& destination, bool cut) const {
    Testing::TransferRequest request;
    for (const char* top : {"album", "loose.txt"}) {
      if (std::filesystem::exists(source / top)) {
        request.sources.push_back(source / top);
        request.names.push_back(top);
      }
    }
    request.cut = cut;
    request.into = destination;
    request.chunk = kChunk;
    return request;
  }

  Windows Calibrate(const std::filesystem::path& folder) {
    const Files selection = SelectionOf(-1);
    for (const auto& [path, content] : selection) {
      Testing::WriteFileAt(folder / "calibration", path, content);
    }
    std::filesystem::create_directories(folder / "calibrated");
    return Retry(selection, folder / "calibration", folder / "calibrated", false)
        .value_or(Windows{});
  }

  void RunKilled(const std::filesystem::path& source, const std::filesystem::path& destination,
                 bool cut, bool killSource, bool afterSent, std::chrono::milliseconds delay) {
    Testing::TransferCommands commands =
        MakeTransferCommands(peers[0], peers[1], Request(source, destination, cut));
    DriverProcess sending(peers[0], commands.source);
    const std::optional<std::string> port = sending.WaitFor("port");
    ASSERT_TRUE(port) << sending.Output();
    commands.destination.insert(commands.destination.begin() + 1, {"--connect", *port});
    DriverProcess receiving(peers[1], commands.destination);
    ASSERT_TRUE(receiving.WaitFor("channel")) << receiving.Output();
    if (afterSent) sending.WaitFor("sent");
    DriverProcess& victim = killSource ? sending : receiving;
    DriverProcess& survivor = killSource ? receiving : sending;
    victim.Finish(delay);  // Killed when it is still running then.
    survivor.Finish();
  }

  // The state a kill may leave; where it landed.
  Landing CheckAfterKill(const Files& selection, const std::filesystem::path& source,
                         const std::filesystem::path& destination, bool cut) {
    const Files atSource = FilesBelow(source);
    const Files atDestination = FilesBelow(destination);
    for (const auto& [path, content] : atDestination) {
      const auto sent = selection.find(path);
      EXPECT_TRUE(sent != selection.end() && sent->second == content)
          << path << " stands at its final name without its whole content";
    }
    for (const auto& [path, content] : selection) {
      const auto kept = atSource.find(path);
      const bool atHome = kept != atSource.end() && kept->second == content;
      const auto moved = atDestination.find(path);
      const bool delivered = moved != atDestination.end() && moved->second == content;
      EXPECT_TRUE(atHome || (cut && delivered)) << path << " was lost";
      if (!cut) {
        EXPECT_TRUE(atHome) << path << " changed at the source of a Copy";
      }
    }
    if (atDestination.empty()) return Landing::kNothingCommitted;
    if (atDestination.size() < selection.size()) return Landing::kPartlyCommitted;
    if (atSource.size() == selection.size())
      return cut ? Landing::kCommittedSourceWhole : Landing::kCompleted;
    return atSource.empty() ? Landing::kCompleted : Landing::kCutPartlyDeleted;
  }

  // Transfers what is left of the selection again, replacing what the first attempt put in
  // place; how long its parts took, or none when nothing was left to send.
  std::optional<Windows> Retry(const Files& selection, const std::filesystem::path& source,
                               const std::filesystem::path& destination, bool cut) {
    Testing::TransferRequest request = Request(source, destination, cut);
    if (request.sources.empty()) {
      EXPECT_EQ(FilesBelow(destination), selection) << "a Cut that completed before the kill";
      return std::nullopt;
    }
    request.conflict = "replace";
    request.toAll = true;
    Testing::TransferCommands commands = MakeTransferCommands(peers[0], peers[1], request);
    DriverProcess sending(peers[0], commands.source);
    const std::optional<std::string> port = sending.WaitFor("port");
    EXPECT_TRUE(port) << sending.Output();
    if (!port) return std::nullopt;
    commands.destination.insert(commands.destination.begin() + 1, {"--connect", *port});
    DriverProcess receiving(peers[1], commands.destination);
    EXPECT_TRUE(receiving.WaitFor("channel")) << receiving.Output();
    const Clock::time_point started = Clock::now();
    sending.WaitFor("sent");
    const Clock::time_point allSent = Clock::now();
    receiving.WaitFor("fres");
    const Windows took{Clock::now() - started, Clock::now() - allSent};
    const std::map<std::string, std::string> received = receiving.Finish();
    sending.Finish();
    EXPECT_EQ(received.count("receive") ? received.at("receive") : "", "ok") << receiving.Output();
    const std::string fres = received.count("fres") ? received.at("fres") : "";
    EXPECT_TRUE(fres.starts_with(cut ? "1 0 " : "0 0 ")) << fres << "\n" << sending.Output();
    EXPECT_EQ(FilesBelow(destination), selection);
    EXPECT_EQ(FilesBelow(source), cut ? Files{} : selection);
    return took;
  }

  const Quillbay::Testing::TempFolder root;
  const std::filesystem::path identities = root / "identities";
  std::vector<DriverPeer> peers;
  Counts counts;
};

TEST_F(CrashSafetyTest, KilledTransfersLoseNothingAndCanBeRepeated) {
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kLanes; ++lane) lanes.emplace_back([this, lane] { RunLane(lane); });
  for (std::thread& lane : lanes) lane.join();

  std::string line = "crash safety transfers=" + std::to_string(kLanes * kTransfersPerLane) +
                     " retries=" + std::to_string(counts.retries) +
                     " stagingFoldersLeft=" + std::to_string(counts.staging);
  for (const auto& [landing, count] : counts.landings) {
    line += " " + landing + "=" + std::to_string(count);
    RecordProperty(landing, count);
  }
  RecordProperty("stagingFoldersLeft", counts.staging);
  std::printf("%s\n", line.c_str());
}

}  // namespace
}  // namespace Quillbay::Components::Files
