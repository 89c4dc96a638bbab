// Whole transfers between two processes of the host build, each with an identity of its own:
// a Cut whose destination skips a clash (FAK2, the skipped file and its folders kept at the
// source), and the free-space check at its exact boundary on a small volume of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/components/files/support/transfer_driver_posix.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Testing::DriverPeer;
using Testing::PrintedValue;
using Testing::TransferRequest;
using Testing::TreeContents;
using Tree = std::map<std::string, std::string>;

// Both peers are made once for the suite and shared by its tests, so a test that needs another
// launcher changes a copy. The trees being sent lie below `root`, which is new for each test.
class TransferProcessesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    identities = new Quillbay::Testing::TempFolder;
    source = new DriverPeer(Testing::HostDriver(*identities / "source"));
    destination = new DriverPeer(Testing::HostDriver(*identities / "destination"));
  }
  // The peers go first, then the folder whose paths they were built from.
  static void TearDownTestSuite() {
    delete destination;
    delete source;
    delete identities;
  }

  inline static Quillbay::Testing::TempFolder* identities = nullptr;
  inline static DriverPeer* source = nullptr;
  inline static DriverPeer* destination = nullptr;
  const Quillbay::Testing::TempFolder root;
};

// The two selections hold four files, and only album/inner/two.txt clashes. The folders album and
// album/inner exist on both sides too, but they merge and do not count as clashes.
TEST_F(TransferProcessesTest, ACutKeepsWhatTheDestinationSkipped) {
  Testing::WriteFileAt(root / "from", "album/one.txt", "one");
  Testing::WriteFileAt(root / "from", "album/inner/two.txt", "two");
  Testing::WriteFileAt(root / "from", "album/inner/three.txt", "three");
  Testing::WriteFileAt(root / "from", "loose.txt", "loose");
  Testing::WriteFileAt(root / "to", "album/inner/two.txt", "the user's two");
  ASSERT_NE(source->key, destination->key) << "two devices, two identities";

  TransferRequest request;
  request.sources = {root / "from/album", root / "from/loose.txt"};
  request.cut = true;
  request.into = root / "to";
  request.names = {"album", "loose.txt"};
  request.conflict = "skip";
  const Testing::TransferOutcome outcome = RunTransfer(*source, *destination, request);
  EXPECT_EQ(PrintedValue(outcome.destination, "receive"), "ok")
      << PrintedValue(outcome.destination, "describe");
  EXPECT_EQ(PrintedValue(outcome.source, "ack"), "FAK2");
  // The third number counts the files removed at the source: one.txt, three.txt and loose.txt.
  // Folders are not in it, and the single skipped file has its own count at the end.
  EXPECT_EQ(PrintedValue(outcome.destination, "fres"),
            "1 0 3 Cut completed; skipped entries retained=1");

  EXPECT_EQ(TreeContents(root / "from"),
            (Tree{{"album", "/"}, {"album/inner", "/"}, {"album/inner/two.txt", "two"}}))
      << "the skipped file and the folders above it stay";
  // three.txt arrives beside the two.txt that was kept, so the skip applies to the one file and
  // not to the folder it is in.
  EXPECT_EQ(TreeContents(root / "to"), (Tree{{"album", "/"},
                                             {"album/inner", "/"},
                                             {"album/inner/three.txt", "three"},
                                             {"album/inner/two.txt", "the user's two"},
                                             {"album/one.txt", "one"},
                                             {"loose.txt", "loose"}}));
}

// The destination receives into a fresh 256 KiB tmpfs of its own mount namespace: 64 pages of
// 4 KiB, all free. A transfer of exactly that passes and commits; one byte more is refused.
TEST_F(TransferProcessesTest, ATotalEqualToTheFreeSpacePassesAndOneByteMoreDoesNot) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a volume of its own needs root";
  constexpr std::size_t kVolumeBytes = 256 * 1024;
  const std::filesystem::path volume = root / "volume";
  std::filesystem::create_directories(volume);
  // A copy, so that the launcher of the peer shared by the suite stays as it was.
  DriverPeer onVolume = *destination;
  // These words go in front of the peer's own launcher. `sh -c` takes the volume's path as $0 and
  // the words after it as "$@", so the shell mounts the tmpfs and then becomes the driver. Private
  // propagation keeps the mount out of this process's view.
  onVolume.launcher.insert(
      onVolume.launcher.begin(),
      {"unshare", "--mount", "--propagation", "private", "sh", "-c",
       "mount -t tmpfs -o size=" + std::to_string(kVolumeBytes) + " quillbay \"$0\" && exec \"$@\"",
       volume.string()});

  struct Case {
    std::size_t bytes;
    std::string receive;
  };
  // 262144 bytes fill the 64 pages exactly; 262145 would need a 65th.
  for (const Case& c :
       {Case{kVolumeBytes, "ok"}, Case{kVolumeBytes + 1, "7 insufficient destination space"}}) {
    SCOPED_TRACE(c.bytes);
    // The size is part of the name, so the two cases do not share a source file.
    const std::filesystem::path file = root / ("file" + std::to_string(c.bytes));
    Testing::WriteFileAt(root.Path(), file.filename().string(), std::string(c.bytes, 'q'));
    TransferRequest request;
    request.sources = {file};
    request.into = volume;
    request.names = {file.filename().string()};
    const Testing::TransferOutcome outcome = RunTransfer(*source, onVolume, request);
    EXPECT_EQ(PrintedValue(outcome.destination, "receive"), c.receive)
        << PrintedValue(outcome.destination, "describe");
    if (c.receive == "ok") {
      EXPECT_EQ(PrintedValue(outcome.destination, "fres"), "0 0 0 Copy completed");
    }
  }
  // This process looks at the plain folder under the mount point. A file found here would mean
  // that the driver had written without its tmpfs, and the boundary would have been tested against
  // the wrong volume.
  EXPECT_TRUE(std::filesystem::is_empty(volume)) << "the volume went with its namespace";
}

}  // namespace
}  // namespace Quillbay::Components::Files
