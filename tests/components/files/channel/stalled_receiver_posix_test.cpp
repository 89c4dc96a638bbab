// A receiver that stops reading for 1 to 3 s at random points of a 256 MiB transfer, ten times
// over: its sender's socket fills and every send waits for room in slices, then goes on where
// it stopped, and the file arrives with the SHA-256 it left with. Between two processes of this
// build, and across the builds under Wine in both directions (the Wine side connects, having no
// TLS server): a send or receive that gave up on a socket time-out and went on would break the
// TLS record stream on Windows. The stall points come from a seed printed with each transfer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "network/base/sha256.h"
#include "tests/components/files/support/transfer_driver_posix.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Testing::DriverPeer;
using Testing::PrintedValue;

constexpr std::uint64_t kFileBytes = 256ull << 20;
constexpr int kTransfers = 10;
constexpr int kStallsPerTransfer = 2;

std::string Hex(const Sha256Digest& digest) {
  std::string text;
  char pair[3];
  for (const std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// The SHA-256 of a whole file; empty when it cannot be read.
std::string FileDigest(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Sha256Hasher hasher;
  std::vector<char> block(1 << 20);
  while (in && hasher.Ok()) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    hasher.Update(reinterpret_cast<const std::uint8_t*>(block.data()),
                  static_cast<std::size_t>(in.gcount()));
  }
  Sha256Digest digest{};
  if (!in.eof() || !hasher.Finish(digest)) return {};
  return Hex(digest);
}

class StalledReceiverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new Quillbay::Testing::TempFolder;
    source = new DriverPeer(Testing::HostDriver(*folder / "source-identity"));
    destination = new DriverPeer(Testing::HostDriver(*folder / "destination-identity"));
    if (std::optional<DriverPeer> peer = Testing::WineDriver()) wine = new DriverPeer(*peer);
    // Bytes that do not compress or repeat, written once for every transfer.
    std::ofstream out(*folder / "bulk.bin", std::ios::binary);
    std::mt19937_64 bytes(20240917);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < kFileBytes; written += block.size() * 8) {
      for (std::uint64_t& word : block) word = bytes();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * 8));
    }
    out.close();
    sentDigest = new std::string(FileDigest(*folder / "bulk.bin"));
  }
  static void TearDownTestSuite() {
    delete sentDigest;
    delete wine;
    delete destination;
    delete source;
    delete folder;
    wine = nullptr;
  }

  // One transfer of the file into a fresh folder, the receiver stalling; checks what arrived
  // and removes it again.
  void TransferStalling(const DriverPeer& from, const DriverPeer& to, std::uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RecordProperty("seed", std::to_string(seed));
    const std::filesystem::path into = *folder / ("into-" + std::to_string(seed));
    std::filesystem::create_directories(into);
    Testing::TransferRequest request;
    request.sources = {*folder / "bulk.bin"};
    request.into = into;
    request.names = {"bulk.bin"};
    request.destinationOptions = {"--stalls", std::to_string(kStallsPerTransfer), "--seed",
                                  std::to_string(seed)};
    const Testing::TransferOutcome outcome = RunTransfer(from, to, request);
    EXPECT_EQ(PrintedValue(outcome.destination, "stalled"), std::to_string(kStallsPerTransfer))
        << "the receiver did not stall as asked";
    EXPECT_EQ(PrintedValue(outcome.destination, "receive"), "ok")
        << PrintedValue(outcome.destination, "describe");
    EXPECT_EQ(PrintedValue(outcome.source, "sent"), "ok");
    EXPECT_EQ(PrintedValue(outcome.destination, "fres"), "0 0 0 Copy completed");
    EXPECT_EQ(FileDigest(into / "bulk.bin"), *sentDigest);
    std::error_code ignored;
    std::filesystem::remove_all(into, ignored);
  }

  static std::uint32_t FirstSeed() { return std::random_device()(); }
  static std::string NoWindowsDriver() {
    return std::string(QUILLBAY_WINDOWS_TRANSFER_DRIVER) +
           " is missing: build the windows preset first to run its transfer driver against this "
           "build's";
  }

  inline static Quillbay::Testing::TempFolder* folder = nullptr;
  inline static DriverPeer* source = nullptr;
  inline static DriverPeer* destination = nullptr;
  inline static DriverPeer* wine = nullptr;
  inline static std::string* sentDigest = nullptr;
};

TEST_F(StalledReceiverTest, BetweenTwoHostProcesses) {
  ASSERT_EQ(sentDigest->size(), 64u);
  const std::uint32_t first = FirstSeed();
  for (int i = 0; i < kTransfers && !HasFailure(); ++i) {
    TransferStalling(*source, *destination, first + static_cast<std::uint32_t>(i));
  }
}

// Across the builds half the transfers go each way: the windows build's sends wait on a
// stalled host receiver, and the windows build's receiver stalls while the host sends.
TEST_F(StalledReceiverTest, TheWindowsBuildSendsToAStallingHostReceiver) {
  if (wine == nullptr) GTEST_SKIP() << NoWindowsDriver();
  ASSERT_EQ(sentDigest->size(), 64u);
  const std::uint32_t first = FirstSeed();
  for (int i = 0; i < kTransfers / 2 && !HasFailure(); ++i) {
    TransferStalling(*wine, *destination, first + static_cast<std::uint32_t>(i));
  }
}

TEST_F(StalledReceiverTest, TheWindowsBuildReceivesStallingFromAHostSender) {
  if (wine == nullptr) GTEST_SKIP() << NoWindowsDriver();
  ASSERT_EQ(sentDigest->size(), 64u);
  const std::uint32_t first = FirstSeed();
  for (int i = 0; i < kTransfers / 2 && !HasFailure(); ++i) {
    TransferStalling(*source, *wine, first + static_cast<std::uint32_t>(i));
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
