// Whole transfers across the two builds: the windows build's receiver (under Wine, Schannel,
// CreateFileW and renames by handle) takes a tree from this build's sender, with a clash it
// resolves by Rename; and the windows build's sender moves (Cut) a tree of its own to this
// build's receiver. Wine has no TLS server: its side connects in both runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/components/files/support/source_tree.h"
#include "tests/components/files/support/transfer_driver_posix.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Testing::DriverPeer;
using Testing::PrintedValue;
using Testing::TreeContents;
using Tree = std::map<std::string, std::string>;

class TransferInteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    identities = new Quillbay::Testing::TempFolder;
    host = new DriverPeer(Testing::HostDriver(*identities / "host"));
    if (std::optional<DriverPeer> peer = Testing::WineDriver()) wine = new DriverPeer(*peer);
  }
  static void TearDownTestSuite() {
    delete wine;
    delete host;
    delete identities;
    wine = nullptr;
  }
  void SetUp() override {
    if (wine == nullptr) {
      GTEST_SKIP() << QUILLBAY_WINDOWS_TRANSFER_DRIVER
                   << " is missing: build the windows preset first to run its transfer driver "
                   << "against this build's";
    }
  }

  // A tree with a folder level, an empty file, a file of several chunks and a name beyond
  // ASCII.
  Tree WriteTree(const std::filesystem::path& folder) const {
    std::string bulk(300000, '\0');
    for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 13 + 1);
    const Tree files = {{"album/report.txt", "sent report"},
                        {"album/empty.txt", ""},
                        {"album/sub/bulk.bin", bulk},
                        {"album/sub/\xC3\xA9t\xC3\xA9.txt", "summer"},
                        {"loose.txt", "loose"}};
    for (const auto& [path, content] : files) Testing::WriteFileAt(folder, path, content);
    return files;
  }

  inline static Quillbay::Testing::TempFolder* identities = nullptr;
  inline static DriverPeer* host = nullptr;
  inline static DriverPeer* wine = nullptr;
  const Quillbay::Testing::TempFolder root;
};

TEST_F(TransferInteropTest, TheWindowsReceiverTakesATreeAndRenamesAClash) {
  const Tree sent = WriteTree(root / "from");
  Testing::WriteFileAt(root / "to", "album/report.txt", "the user's report");
  Testing::TransferRequest request;
  request.sources = {root / "from/album", root / "from/loose.txt"};
  request.into = root / "to";
  request.names = {"album", "loose.txt"};
  request.conflict = "rename";
  request.chunk = 65536;
  const Testing::TransferOutcome outcome = RunTransfer(*host, *wine, request);
  EXPECT_EQ(PrintedValue(outcome.destination, "receive"), "ok")
      << PrintedValue(outcome.destination, "describe");
  EXPECT_EQ(PrintedValue(outcome.destination, "fres"), "0 0 0 Copy completed");
  EXPECT_EQ(PrintedValue(outcome.source, "ack"), "FACK");

  Tree expected = {{"album", "/"}, {"album/sub", "/"}};
  for (const auto& [path, content] : sent) expected[path] = content;
  expected["album/report.txt"] = "the user's report";
  expected["album/report0000.txt"] = "sent report";
  EXPECT_EQ(TreeContents(root / "to"), expected) << "no staging folder left either";
}

TEST_F(TransferInteropTest, TheWindowsSenderMovesATreeToThisBuildsReceiver) {
  const Tree sent = WriteTree(root / "from");
  std::filesystem::create_directories(root / "to");
  Testing::TransferRequest request;
  request.sources = {root / "from/album", root / "from/loose.txt"};
  request.cut = true;
  request.into = root / "to";
  request.names = {"album", "loose.txt"};
  const Testing::TransferOutcome outcome = RunTransfer(*wine, *host, request);
  EXPECT_EQ(PrintedValue(outcome.source, "scan"), "ok");
  EXPECT_EQ(PrintedValue(outcome.destination, "receive"), "ok")
      << PrintedValue(outcome.destination, "describe");
  EXPECT_EQ(PrintedValue(outcome.destination, "fres"), "1 0 5 Cut completed");

  Tree expected = {{"album", "/"}, {"album/sub", "/"}};
  for (const auto& [path, content] : sent) expected[path] = content;
  EXPECT_EQ(TreeContents(root / "to"), expected);
  EXPECT_TRUE(std::filesystem::is_empty(root / "from")) << "the Cut removed the sources";
}

}  // namespace
}  // namespace Quillbay::Components::Files
