// Whole transfers across the two builds: the windows build's receiver (under Wine, Schannel,
// CreateFileW and renames by handle) takes a tree from this build's sender, with a clash it
// resolves by Rename; the windows build's sender moves (Cut) a tree of its own to this
// build's receiver; and a tree whose deepest path is 300 characters goes both ways. Wine has no
// TLS server: its side connects in every run.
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

// Windows refuses paths of 260 characters and more (248 for a folder to create) unless they
// are given in their "\\?\" form. Wine takes them either way, so this run cannot see that
// limit (the path form has its own table test); it shows that such a tree travels and commits
// through the windows build's every file call, as sender and as receiver.
TEST_F(TransferInteropTest, ATreeWhoseDeepestPathHas300CharactersGoesBothWays) {
  constexpr std::size_t kDeepest = 300;
  // The relative path below `folder` that makes the Wine side's path of the deepest file 300
  // characters long: folders of at most 60 characters, then the file's name.
  const auto deepRelative = [&](const std::filesystem::path& folder) {
    const std::string file = "/deep.txt";
    // The folders' names and the separators between them; the prefix ends in a separator.
    std::size_t left = kDeepest - (wine->PathText(folder).size() + 1) - file.size();
    std::string relative;
    for (char letter = 'a'; left > 0; ++letter) {
      if (!relative.empty()) {
        relative += '/';
        --left;
      }
      std::size_t take = std::min<std::size_t>(left, 60);
      if (left - take == 1) --take;  // One character left could not follow a separator.
      relative += std::string(take, letter);
      left -= take;
    }
    return relative + file;
  };
  struct Direction {
    const char* name;
    bool wineSends;
  };
  for (const Direction direction : {Direction{"to Wine", false}, Direction{"from Wine", true}}) {
    SCOPED_TRACE(direction.name);
    const std::filesystem::path from = root / direction.name / "from";
    const std::filesystem::path to = root / direction.name / "to";
    std::filesystem::create_directories(to);
    const std::string relative = deepRelative(direction.wineSends ? from : to);
    Testing::WriteFileAt(from, relative, "at the bottom");
    const std::string top = relative.substr(0, relative.find('/'));
    ASSERT_EQ(wine->PathText((direction.wineSends ? from : to) / relative).size(), kDeepest);

    Testing::TransferRequest request;
    request.sources = {from / top};
    request.into = to;
    request.names = {top};
    const Testing::TransferOutcome outcome = direction.wineSends
                                                 ? RunTransfer(*wine, *host, request)
                                                 : RunTransfer(*host, *wine, request);
    EXPECT_EQ(PrintedValue(outcome.source, "scan"), "ok");
    EXPECT_EQ(PrintedValue(outcome.destination, "receive"), "ok")
        << PrintedValue(outcome.destination, "describe");
    EXPECT_EQ(PrintedValue(outcome.destination, "fres"), "0 0 0 Copy completed");
    EXPECT_EQ(Quillbay::Testing::ReadWholeFile(to / relative), "at the bottom");
    EXPECT_EQ(TreeContents(to).size(), TreeContents(from).size()) << "no staging folder left";
  }
}

}  // namespace
}  // namespace Quillbay::Components::Files
