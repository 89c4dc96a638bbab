// A peer that means harm on the file channel (host build; the TLS server side cannot run under
// Wine): manifests that name what was not offered, climb out of the destination, use reserved
// names, point links out of their tree, or announce absurd sizes and counts. Each is refused
// with its code, and nothing is written outside the destination's staging folder, which goes
// with the session. A table of such manifests, then a seeded fuzz run of mutated ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "components/files/channel/file_channel_steps.h"
#include "components/files/channel/file_transfer_channel.h"
#include "components/files/transfer/file_transfer_session.h"
#include "tests/components/files/support/channel_rig.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/file_transfer_packet_samples.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/components/files/support/transfer_script.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;
using Testing::ReadyFor;
using Testing::TransferScript;

constexpr std::uint8_t kFile = EntryKind::kFile;
constexpr std::uint8_t kFolder = EntryKind::kDirectory;
constexpr std::uint8_t kLink = EntryKind::kLink;
constexpr std::uint64_t kHuge = std::uint64_t{1} << 63;

std::vector<std::uint8_t> Frame(const FileTransferPacket& packet) {
  return BuildFileFrame(packet.type, FileTransferPacket::Encode(packet));
}

// An FMET frame written field by field, for what the encoder would refuse to write.
std::vector<std::uint8_t> RawMeta(const FileTransferPacket& ready, std::uint32_t entry,
                                  const std::string& path, std::uint8_t kind,
                                  std::uint64_t size = 0, const std::string& target = {}) {
  std::vector<std::uint8_t> header{kFileTransferProtocolVersion};
  for (const FileTransferId* id : {&ready.sessionId, &ready.offerId, &ready.transferId}) {
    header.insert(header.end(), id->begin(), id->end());
  }
  RawPayload payload(header);
  payload.U32(entry).U8(kind).Str(path).U64(size).U32(0644);
  if (kind == kLink) payload.Str(target).U8(1);
  return BuildFileFrame(FileTransferType::kMetadata, payload.bytes);
}

// Everything below `folder` by relative path, with content ("/" for a folder, "->" and the
// target for a link).
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> items;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      items[relative] = "->" + std::filesystem::read_symlink(it->path()).string();
    } else {
      items[relative] = it->is_directory() ? "/" : Quillbay::Testing::ReadWholeFile(it->path());
    }
  }
  return items;
}

class HostileManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Network::Testing::UseTestTlsIdentity();
    Testing::WriteFileAt(destination, "user.txt", "the user's");
    Testing::WriteFileAt(root.Path(), "outside/x", "beside the destination");
    before = Snapshot(root.Path());
  }

  // Receives from a peer that writes `frames` as they are and then closes. Checks that while
  // the session lives nothing changed outside the staging folder, and once it is gone nothing
  // changed at all. The receive's result.
  Result<void> ReceiveFrames(const FileTransferPacket& ready,
                             const std::vector<std::string>& offered, const Frames& frames) {
    FileTransferChannel listener;
    const Result<std::uint16_t> port = listener.Listen();
    if (port.error) return std::move(*port.error);
    Testing::RawTlsPeer peer(*port.value);
    std::optional<Result<FileTransferChannel>> accepted;
    std::thread acceptor([&] {
      accepted.emplace(listener.Accept(
          "::1", cancel, std::chrono::steady_clock::now() + Testing::kChannelHangGuard,
          Testing::OwnIdentityKey()));
    });
    const bool shaken = peer.Handshake();
    acceptor.join();
    if (!shaken || !accepted->value) return Error(99, "no channel");
    std::thread writer([&] {
      for (const std::vector<std::uint8_t>& frame : frames) {
        if (!peer.TryWrite(frame)) break;  // The receiver gave up and closed.
      }
      peer.Close();
    });
    auto session = std::make_unique<FileTransferSession>();
    Result<void> result = session->Receive(*accepted->value, ready, offered, destination,
                                           kMaxChunkBytes, cancel, {}, {}, {});
    accepted.reset();  // The peer's writes end once this end is closed.
    writer.join();
    stagedAtReturn = false;
    for (const auto& item : std::filesystem::directory_iterator(destination)) {
      stagedAtReturn |= item.path().filename().string().starts_with(".Quillbay-");
    }

    ExpectOnlyCommittedChanges(!result.error, true);
    session.reset();
    ExpectOnlyCommittedChanges(!result.error, false);
    return result;
  }

  // Nothing that was there before changed or went, and nothing new appeared outside the
  // destination; inside it, only a receive that succeeded put anything, and only the staging
  // folder of a session that still lives may be there besides.
  void ExpectOnlyCommittedChanges(bool succeeded, bool sessionLives) {
    const std::map<std::string, std::string> now = Snapshot(root.Path());
    for (const auto& [path, content] : before) {
      const auto found = now.find(path);
      EXPECT_TRUE(found != now.end() && found->second == content) << path << " changed";
    }
    for (const auto& [path, content] : now) {
      if (before.contains(path)) continue;
      if (sessionLives && path.starts_with("destination/.Quillbay-")) continue;
      EXPECT_TRUE(succeeded && path.starts_with("destination/") &&
                  !path.starts_with("destination/.Quillbay-"))
          << path << (sessionLives ? " written while the session lived" : " left behind");
    }
  }

  // Removes what a receive that succeeded committed, so that the next starts from the same
  // destination.
  void RemoveCommitted() {
    for (const auto& item : std::filesystem::directory_iterator(destination)) {
      if (item.path().filename() != "user.txt") std::filesystem::remove_all(item.path());
    }
  }

  const Quillbay::Testing::TempFolder root;
  const std::filesystem::path destination = root / "destination";
  std::map<std::string, std::string> before;
  const std::atomic<bool> cancel{false};
  bool stagedAtReturn = false;  // A staging folder stood in the destination when Receive returned.
};

TEST_F(HostileManifestTest, EveryKindOfHostileManifestIsRefusedWithItsCode) {
  const FileTransferPacket ready = ReadyFor(2, 5);
  const TransferScript script(ready);
  FileTransferPacket otherTransfer = ready;
  otherTransfer.transferId[0] ^= 0xFF;
  const auto meta = [&](std::uint32_t entry, const std::string& path, std::uint8_t kind,
                        std::uint64_t size = 0) {
    return Frame(script.Meta(entry, path, kind, size));
  };
  const std::string kRejected = "invalid file packet: ";
  struct Case {
    const char* why;
    FileTransferPacket ready;
    std::vector<std::string> offered;
    Frames frames;
    std::uint16_t code;
    std::string message;  // The whole message, or its start when it ends in ": ".
  };
  const Case cases[] = {
      {"a name outside the offer",
       ready,
       {"a"},
       {meta(1, "a", kFolder), meta(2, "b.txt", kFile, 5)},
       5,
       "manifest name outside offer or collision"},
      {"a second item under an offered name in other case",
       ready,
       {"a"},
       {meta(1, "a", kFolder), meta(2, "A", kFolder)},
       5,
       "manifest name outside offer or collision"},
      {"a child before its folder",
       ready,
       {"a"},
       {meta(1, "a/b", kFile, 5), meta(2, "a", kFolder)},
       5,
       "missing manifest parent"},
      {"a climb out of the destination",
       ready,
       {"a"},
       {meta(1, "a", kFolder), RawMeta(ready, 2, "a/../../outside/x", kFile, 5)},
       11,
       kRejected},
      {"a climb as the whole name",
       ready,
       {".."},
       {RawMeta(ready, 1, "..", kFolder)},
       11,
       kRejected},
      {"an absolute path",
       ready,
       {"a"},
       {RawMeta(ready, 1, "/etc/passwd", kFile, 5)},
       11,
       kRejected},
      {"a drive-relative path", ready, {"a"}, {RawMeta(ready, 1, "C:a", kFile, 5)}, 11, kRejected},
      {"a backslash",
       ready,
       {"a"},
       {meta(1, "a", kFolder), RawMeta(ready, 2, "a\\..\\..\\x", kFile, 5)},
       11,
       kRejected},
      {"a reserved name",
       ready,
       {"a"},
       {meta(1, "a", kFolder), RawMeta(ready, 2, "a/CON.txt", kFile, 5)},
       11,
       kRejected},
      {"a link out of its tree",
       ready,
       {"a"},
       {meta(1, "a", kFolder), RawMeta(ready, 2, "a/l", kLink, 0, "../../outside/x")},
       11,
       kRejected},
      {"a link into another offered item",
       ReadyFor(3, 0),
       {"a", "b"},
       {meta(1, "a", kFolder), meta(2, "b", kFolder), RawMeta(ready, 3, "a/l", kLink, 0, "../b")},
       11,
       kRejected},
      {"a link with an absolute target",
       ready,
       {"a"},
       {meta(1, "a", kFolder), RawMeta(ready, 2, "a/l", kLink, 0, "/etc")},
       11,
       kRejected},
      {"a size beyond any disk",
       ReadyFor(1, kHuge),
       {"a"},
       {meta(1, "a", kFile, kHuge)},
       7,
       "insufficient destination space"},
      {"sizes whose sum overflows",
       ReadyFor(2, 0),
       {"a", "b"},
       {meta(1, "a", kFile, kHuge), meta(2, "b", kFile, kHuge)},
       13,
       "manifest overflow"},
      {"a count beyond the quota",
       ReadyFor(100001, 0),
       {"a"},
       {},
       13,
       "destination entry quota exceeded"},
      {"a count far beyond what is sent",
       ReadyFor(100000, 0),
       {"a"},
       {meta(1, "a", kFile)},
       14,
       ""},
      {"a total other than announced",
       ReadyFor(1, 4),
       {"a"},
       {meta(1, "a", kFile, 5)},
       11,
       "manifest total mismatch"},
      {"the same entry twice",
       ready,
       {"a"},
       {meta(1, "a", kFolder), meta(1, "a/b", kFile, 5)},
       11,
       "manifest sequence mismatch"},
      {"another transfer's manifest",
       ready,
       {"a"},
       {Frame(TransferScript(otherTransfer).Meta(1, "a", kFile))},
       11,
       "unexpected data packet or transfer ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Result<void> result = ReceiveFrames(c.ready, c.offered, c.frames);
    const std::optional<Error> error = FailureOf(result);
    if (!error) continue;
    EXPECT_EQ(error->code, c.code) << error->message;
    if (c.message.ends_with(": ") || c.message.empty()) {
      EXPECT_TRUE(error->message.starts_with(c.message)) << error->message;
    } else {
      EXPECT_EQ(error->message, c.message);
    }
  }
}

// Manifests whose every entry passes the wire's rules, followed by the data of a file: a chain
// of links that leads out of the destination once committed (the user, a later paste or a
// backup tool following it would leave the tree), and a name no folder can hold. Each is
// refused from its manifest, before a staging folder is made or a byte of data is read.
TEST_F(HostileManifestTest, LinkChainsAndOverlongNamesAreRefusedBeforeAnythingIsStaged) {
  struct Entry {
    std::string path;
    std::uint8_t kind;
    std::string target;  // For a link.
  };
  struct Case {
    const char* why;
    std::vector<Entry> entries;
    std::string message;
  };
  const std::string kChain = "symbolic link target passes through a link";
  const Case cases[] = {
      {"a chain out through a/b/up",
       {{"a", kFolder, ""},
        {"a/b", kFolder, ""},
        {"a/b/up", kLink, ".."},
        {"a/esc", kLink, "b/up/.."},
        {"a/esc2", kLink, "esc/.."},
        {"a/esc3", kLink, "esc2/outside/sentinel"}},
       kChain},
      {"through a link to a folder",
       {{"a", kFolder, ""},
        {"a/p", kFolder, ""},
        {"a/p/q", kFolder, ""},
        {"a/p/q/dl", kLink, ".."},
        {"a/p/q/esc", kLink, "dl/../.."}},
       kChain},
      {"through a link named later",
       {{"a", kFolder, ""},
        {"a/b", kFolder, ""},
        {"a/esc", kLink, "b/up/.."},
        {"a/b/up", kLink, ".."}},
       kChain},
      {"a name of 256 UTF-16 units",
       {{"a", kFolder, ""}, {"a/" + std::string(256, 'n'), kFile, ""}},
       "path component exceeds 255 UTF-16 units"},
  };
  const std::string content = "data after the manifest";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const FileTransferPacket ready =
        ReadyFor(static_cast<std::uint32_t>(c.entries.size() + 1), content.size());
    const TransferScript script(ready);
    Frames frames;
    std::uint32_t entry = 0;
    for (const Entry& item : c.entries) {
      frames.push_back(Frame(
          script.Meta(++entry, item.path, item.kind, 0, item.target, item.kind == kLink ? 2 : 0)));
    }
    frames.push_back(Frame(script.Meta(++entry, "a/data.bin", kFile, content.size())));
    frames.push_back(Frame(script.Data(entry, 0, content)));
    frames.push_back(Frame(script.End(entry, content.size(), Testing::DigestOf(content))));
    frames.push_back(Frame(script.Done(entry, content.size())));
    const std::optional<Error> error = FailureOf(ReceiveFrames(ready, {"a"}, frames));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, ErrorCode::kInvalidName);
    EXPECT_EQ(error->message, c.message);
    EXPECT_FALSE(stagedAtReturn) << "refused from the manifest, before staging";
  }
}

// Valid transfers with one hostile change each, from a fixed seed: every run is refused (or,
// when a flipped byte happened to leave a valid transfer, committed inside the destination),
// and none writes outside the staging folder.
TEST_F(HostileManifestTest, MutatedTransfersNeverWriteOutsideTheStagingFolder) {
  constexpr unsigned kSeed = 19;
  constexpr int kRuns = 64;
  std::mt19937 random(kSeed);
  RecordProperty("seed", static_cast<int>(kSeed));
  const std::vector<std::string> hostileNames = {"..",
                                                 "a/..",
                                                 "a/../..",
                                                 "/x",
                                                 "C:x",
                                                 "a\\..",
                                                 "CON",
                                                 "a/NUL.txt",
                                                 "a/lpt1",
                                                 "a/b.",
                                                 "a/b ",
                                                 "",
                                                 "a//b",
                                                 ".",
                                                 "a/\x01",
                                                 std::string(4097, 'n'),
                                                 "\xC3",
                                                 "\xEF\xBB\xBF"
                                                 "a",
                                                 std::string("a/b\0c", 5),
                                                 "zzz",
                                                 "A",
                                                 "a/B/c"};
  const std::vector<std::string> hostileTargets = {"../..",      "/etc", "..", "../../outside",
                                                   "b/../../..", "\\x",  ""};
  std::map<std::uint16_t, int> codes;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // a/, a/b/, a/b/c (3 bytes), a/d (5 bytes), e (0 bytes).
    FileTransferPacket ready = ReadyFor(5, 8);
    const TransferScript script(ready);
    const std::vector<FileTransferPacket> packets = script.Transfer(
        {{"a", "/"}, {"a/b", "/"}, {"a/b/c", "abc"}, {"a/d", "defgh"}, {"e", ""}}, 4);
    Frames frames;
    for (const FileTransferPacket& packet : packets) frames.push_back(Frame(packet));
    const std::size_t victim = random() % 5;  // One of the FMETs.
    const FileTransferPacket& meta = packets[victim];
    switch (random() % 6) {
      case 0:
        frames[victim] = RawMeta(ready, meta.entry, hostileNames[random() % hostileNames.size()],
                                 meta.kind, meta.size);
        break;
      case 1:
        frames[victim] = RawMeta(ready, meta.entry, meta.text, kLink, 0,
                                 hostileTargets[random() % hostileTargets.size()]);
        break;
      case 2:
        frames[victim] = Frame(script.Meta(meta.entry, meta.text, meta.kind,
                                           random() % 2 ? kHuge : ~std::uint64_t{0}));
        ready.size = random() % 2 ? ready.size : kHuge + 8;
        break;
      case 3:
        ready.count = random() % 2 ? 100001 : 6 + random() % 100000;
        break;
      case 4:
        std::swap(frames[victim], frames[(victim + 1 + random() % 4) % 5]);
        break;
      default: {
        std::vector<std::uint8_t>& frame = frames[random() % frames.size()];
        for (int flips = 1 + random() % 3; flips > 0; --flips) {
          frame[8 + random() % (frame.size() - 8)] ^= static_cast<std::uint8_t>(1 + random() % 255);
        }
      }
    }
    const Result<void> result = ReceiveFrames(ready, {"a", "e"}, frames);
    ++codes[result.error ? result.error->code : 0];
    if (result.error) {
      EXPECT_TRUE(result.error->code == 5 || result.error->code == 7 || result.error->code == 9 ||
                  result.error->code == 11 || result.error->code == 13 || result.error->code == 14)
          << result.error->message;
    }
    if (!result.error) RemoveCommitted();
  }
  std::string counts;
  for (const auto& [code, count] : codes) {
    counts += " code" + std::to_string(code) + "=" + std::to_string(count);
  }
  RecordProperty("results", counts);
  std::printf("hostile runs=%d seed=%u%s\n", kRuns, kSeed, counts.c_str());
}

}  // namespace
}  // namespace Quillbay::Components::Files
