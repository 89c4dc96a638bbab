// The sender on the host build: SendFiles over a real file channel, sources changed behind
// the sender's back (the windows build's sources cannot be written while the sender holds
// them), symbolic links (Wine cannot make any), and the descriptors a large Cut holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/handles/open_handle_capacity.h"
#include "components/files/transfer/file_transfer_session.h"
#include "components/files/transfer/file_transfer_session_impl.h"
#include "tests/components/files/support/channel_rig.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;
using Testing::TransferIds;
using Testing::TreeBelow;
using Testing::WriteFileAt;

// Byte i is (i * 13 + 5) mod 256: 5, 18, 31 and so on. As 13 is odd, the values repeat only after
// 256 bytes, so a chunk that is lost or put at the wrong offset shows up in the comparison unless
// it is off by a multiple of 256.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  return bytes;
}

// Hashes the whole content in one call, as the reference for the digests the sender reports for
// files it read in chunks. A failed hash is recorded as a test failure and the caller still gets a
// digest.
Sha256Digest DigestOf(const std::string& content) {
  Sha256Digest digest{};
  EXPECT_TRUE(
      ComputeSha256(reinterpret_cast<const std::uint8_t*>(content.data()), content.size(), digest));
  return digest;
}

// Every packet SendFiles put on the channel, up to FDON or the first failure.
struct Received {
  // In order of arrival, which the tests rely on to check the sequence.
  std::vector<FileTransferPacket> packets;
  // Stays empty when FDON arrived. A sender that gives up closes its end, so a refused transfer
  // ends with an error here as well.
  std::optional<Error> error;
};

// Tests with a single transfer use `session`; loops over cases make a session of their own for
// each case, so that no state of an earlier scan or send carries over. `progress` is never
// cleared, so it would add up over several calls of Send.
class SenderPosixTest : public ::testing::Test {
 protected:
  void SetUp() override { Network::Testing::UseTestTlsIdentity(); }

  std::filesystem::path At(const std::string& relative) const { return root / relative; }

  // Takes names relative to `root` and scans them in the order given, which also sets the order of
  // the manifest entries.
  Result<void> Scan(const std::vector<std::string>& items, bool isCut) {
    std::vector<std::filesystem::path> sources;
    for (const std::string& item : items) sources.push_back(At(item));
    return session.Scan(sources, isCut, cancel);
  }

  // SendFiles of `sender` on one end of a channel pair while the other end collects what
  // arrives.
  Result<void> Send(FileTransferSession& sender, std::uint32_t chunkSize, Received& received) {
    Testing::ChannelPair pair = Testing::ConnectChannels();
    // Filled by the sending thread and read only after the join, so it needs no lock. The same
    // holds for `progress` and `dataSentState`, which the tests look at once Send has returned.
    std::optional<Result<void>> sent;
    // The sender gets a thread of its own because both ends are in this process: someone has to
    // read while it writes.
    std::thread sending([&] {
      sent.emplace(sender.SendFiles(
          pair.client, TransferIds(), chunkSize, cancel,
          [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); },
          [&] {
            // Records the state at the moment of the callback; by the time Send returns, the stage
            // has moved on.
            dataSentState = sender.StateForTesting().stage + " " +
                            std::to_string(sender.StateForTesting().processedBytes);
          }));
      // The receiver must not wait for a packet that will never come.
      pair.client = FileTransferChannel();
    });
    // The deadline is set anew for each packet, so it limits the silence between two packets and
    // not the length of the transfer.
    for (;;) {
      Result<FileTransferPacket> packet =
          pair.server.Receive(cancel, Clock::now() + Testing::kChannelHangGuard);
      if (packet.error) {
        received.error = packet.error;
        break;
      }
      received.packets.push_back(std::move(*packet.value));
      if (received.packets.back().type == FileTransferType::kDone) break;
    }
    // The thread uses `pair`, `sent` and `received`'s counterpart by reference, so it has to end
    // before this function returns on either way out of the loop.
    sending.join();
    return std::move(*sent);
  }

  const Quillbay::Testing::TempFolder root;
  std::atomic<bool> cancel{false};
  FileTransferSession session;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::string dataSentState;  // The sender's stage and bytes when onDataSent ran.
};

// With chunks of 1000 bytes, big.bin travels as 1000, 1000 and 500, small.txt as one chunk of 5,
// and the empty file as none.
TEST_F(SenderPosixTest, SendFilesStreamsManifestChunksAndDigests) {
  const std::map<std::string, std::string> files = {
      {"top/big.bin", Pattern(2500)}, {"top/empty.txt", ""}, {"top/sub/small.txt", "small"}};
  for (const auto& [path, content] : files) WriteFileAt(root.Path(), path, content);
  ASSERT_TRUE(Succeeded(Scan({"top"}, false)));
  Received received;
  ASSERT_TRUE(Succeeded(Send(session, 1000, received)));
  ASSERT_FALSE(received.error) << received.error->message;

  const std::size_t entries = session.EntryCount();
  // Two folders, top and top/sub, and three files.
  ASSERT_EQ(entries, 5u);
  std::map<std::uint32_t, std::string> paths;
  std::map<std::uint32_t, std::string> contents;
  std::map<std::uint32_t, FileTransferToken> digests;
  std::size_t index = 0;
  for (const FileTransferPacket& p : received.packets) {
    SCOPED_TRACE(index);
    EXPECT_EQ(p.offerId, TransferIds().offerId);
    EXPECT_EQ(p.transferId, TransferIds().transferId);
    if (index < entries) {
      ASSERT_EQ(p.type, FileTransferType::kMetadata) << "the whole manifest first";
      // Entry numbers start at 1 and follow the manifest, so entry n is element n - 1 of the
      // session's entries.
      EXPECT_EQ(p.entry, index + 1);
      paths[p.entry] = p.text;
    } else if (p.type == FileTransferType::kData) {
      // What has been collected for the entry so far is the only offset accepted: 0, 1000 and 2000
      // for big.bin. The first lookup creates an empty string, so a first chunk has to start at 0.
      EXPECT_EQ(p.offset, contents[p.entry].size()) << "chunks in order, no gap";
      EXPECT_LE(p.data.size(), 1000u);
      contents[p.entry].append(p.data.begin(), p.data.end());
    } else if (p.type == FileTransferType::kEnd) {
      EXPECT_EQ(digests.count(p.entry), 0u);
      digests[p.entry] = p.token;
      // For the empty file this lookup gives an empty string, so its FEND must carry size 0.
      EXPECT_EQ(p.size, contents[p.entry].size());
    } else {
      // Any type not handled above has to be FDON, and it must be the last packet.
      EXPECT_EQ(p.type, FileTransferType::kDone);
      EXPECT_EQ(index, received.packets.size() - 1);
      EXPECT_EQ(p.count, entries);
      // 2500 + 0 + 5 bytes; folders add nothing.
      EXPECT_EQ(p.size, 2505u);
    }
    ++index;
  }
  for (const auto& [entry, path] : paths) {
    SCOPED_TRACE(path);
    const auto file = files.find(path);
    if (file == files.end()) continue;  // A folder: no data, no digest.
    EXPECT_EQ(contents[entry], file->second);
    EXPECT_EQ(digests.at(entry), DigestOf(file->second));
    // The sender keeps in its own entry the digest it sent.
    EXPECT_EQ(session.StateForTesting().entries[entry - 1].sha256, DigestOf(file->second));
  }
  EXPECT_EQ(digests.size(), 3u) << "one FEND per file, the empty one included";
  // 3 chunks of big.bin and 1 of small.txt; none for the empty file.
  EXPECT_EQ(received.packets.size(), entries + 4 + 3 + 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<std::uint64_t, std::uint64_t>{2505, 2505}));
  // One report for each of the four data chunks, none for the empty file.
  EXPECT_EQ(progress.size(), 4u);
  EXPECT_EQ(dataSentState, "send_data 2505") << "all data out, FDON not yet";
  EXPECT_EQ(session.StateForTesting().stage, "send_done");
  EXPECT_EQ(session.StateForTesting().sent, 1);
}

// The channel is never connected, so the refusals have to come before anything is written to it.
// The first call has a valid chunk size but no scan behind it; after the scan, the size just below
// the range and the one just above it are refused.
TEST_F(SenderPosixTest, SendFilesRefusesABadChunkSize) {
  WriteFileAt(root.Path(), "a.txt", "a");
  FileTransferChannel unused;
  ExpectError(session.SendFiles(unused, TransferIds(), 1, cancel, {}, {}), 11,
              "invalid sender state");
  ASSERT_TRUE(Succeeded(Scan({"a.txt"}, false)));
  ExpectError(session.SendFiles(unused, TransferIds(), 0, cancel, {}, {}), 11,
              "invalid sender state");
  ExpectError(session.SendFiles(unused, TransferIds(), kMaxChunkBytes + 1, cancel, {}, {}), 11,
              "invalid sender state");
}

// Sets the file's last-write time to `seconds` after the epoch.
void SetWriteTime(const std::filesystem::path& path, std::int64_t seconds) {
  // The first value is the access time, the second the write time; both are set alike.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(SenderPosixTest, SourceChangedAfterTheScanIsNotSent) {
  struct Case {
    const char* why;
    std::function<void(const std::filesystem::path&)> change;
  };
  // "grown" goes from 7 bytes to 14. "touched" leaves content and size alone, so only the write
  // time can give it away.
  const Case cases[] = {
      {"grown", [](const std::filesystem::path& p) { WriteTestFile(p, "longer content"); }},
      {"touched", [](const std::filesystem::path& p) { SetWriteTime(p, 1000000000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFileAt(root.Path(), "a.txt", "content");
    // A fixed time in the past, so that either change surely leaves a different write time,
    // however coarse the file system's clock is.
    SetWriteTime(At("a.txt"), 1500000000);
    FileTransferSession fresh;
    ASSERT_TRUE(Succeeded(fresh.Scan({At("a.txt")}, false, cancel)));
    c.change(At("a.txt"));
    Received received;
    // Each case goes through a whole Send: the scan succeeded, so it is the sender that has to
    // notice the change.
    ExpectError(Send(fresh, 262144, received), 8, "source changed after manifest scan");
    EXPECT_EQ(fresh.StateForTesting().sent, 0);
  }
}

// The reader runs ahead of the sealing: a file changed after its first chunk was read, while
// that chunk is still on its way, is reported as changed and gets no FEND, whether it was
// written in place with its old size, grown or truncated.
TEST_F(SenderPosixTest, ASourceChangedWhileItsChunksAreInFlightIsReportedChanged) {
  struct Case {
    const char* why;
    std::function<void(const std::filesystem::path&)> change;
    const char* message;
  };
  // b.bin is 4000 bytes in chunks of 100, so 39 chunks are still unread when the change happens.
  // The truncated file ends at 1000, short of the size in the manifest, and gets a message of its
  // own.
  const Case cases[] = {
      {"rewritten in place, same size",
       [](const std::filesystem::path& p) {
         // The size stays 4000, so the size alone cannot reveal this change. The write time is
         // then moved to a value that surely differs from the one scanned.
         WriteTestFile(p, Pattern(4000));
         SetWriteTime(p, 1000000000);
       },
       "source changed after manifest scan"},
      {"grown", [](const std::filesystem::path& p) { WriteTestFile(p, Pattern(4001)); },
       "source changed after manifest scan"},
      {"truncated", [](const std::filesystem::path& p) { WriteTestFile(p, Pattern(1000)); },
       "source truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Sent first, so that b.bin has index 1 in the hook and entry number 2 in the packets and in
    // Describe.
    WriteFileAt(root.Path(), "a.txt", "first");
    WriteFileAt(root.Path(), "b.bin", std::string(4000, 'b'));
    SetWriteTime(At("b.bin"), 1500000000);
    FileTransferSession fresh;
    ASSERT_TRUE(Succeeded(fresh.Scan({At("a.txt"), At("b.bin")}, false, cancel)));
    int changes = 0;
    fresh.StateForTesting().afterChunkReadForTesting = [&](std::size_t file, std::uint64_t offset) {
      // The hook runs for the chunks of both files. The counter makes the change happen once,
      // after the first chunk of b.bin.
      if (file == 1 && offset == 0 && changes++ == 0) c.change(At("b.bin"));
    };
    Received received;
    ExpectError(Send(fresh, 100, received), 8, c.message);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fresh.StateForTesting().sent, 0);
    EXPECT_TRUE(fresh.Describe().starts_with("phase=send_data entry=2 ")) << fresh.Describe();
    // a.txt may well have its FEND here, as it was complete before the change. Only b.bin must not
    // be ended, and the transfer must not be declared done.
    for (const FileTransferPacket& packet : received.packets) {
      EXPECT_FALSE(packet.type == FileTransferType::kEnd && packet.entry == 2) << "b.bin ended";
      EXPECT_NE(packet.type, FileTransferType::kDone);
    }
  }
}

TEST_F(SenderPosixTest, CutOfASourceChangedAfterSendingDeletesNothing) {
  struct Case {
    const char* why;
    std::string content;
  };
  // The first content keeps the 7 bytes of the original, so a comparison of sizes would not be
  // enough; the second has 4.
  const Case cases[] = {{"same size, other bytes", "CONTENT"}, {"shorter", "cont"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFileAt(root.Path(), "top/a.txt", "content");
    WriteFileAt(root.Path(), "top/b.txt", "other");
    FileTransferSession cut;
    ASSERT_TRUE(Succeeded(cut.Scan({At("top")}, true, cancel)));
    Received received;
    // The send succeeds, because the change comes after it. What is tested is the check that a Cut
    // makes before it deletes.
    ASSERT_TRUE(Succeeded(Send(cut, 262144, received)));
    WriteTestFile(At("top/a.txt"), c.content);

    const Result<FileTransferPacket> result = cut.CompleteSource(TransferIds(), true, cancel, {});
    ASSERT_TRUE(Succeeded(result));
    // b.txt did not change and still stays: one changed source stops the deletion of the whole
    // selection.
    EXPECT_EQ(result.value->status, 2) << "nothing deleted";
    EXPECT_EQ(result.value->code, 8);
    EXPECT_EQ(result.value->resultCount, 0u);
    EXPECT_EQ(TreeBelow(root.Path()), (std::set<std::string>{"top", "top/a.txt", "top/b.txt"}));
  }
}

TEST_F(SenderPosixTest, CutAfterARealSendDeletesTheSources) {
  // Three chunks of 1024, 1024 and 952 bytes, so the Cut follows a file that was sent in parts.
  WriteFileAt(root.Path(), "top/sub/a.txt", Pattern(3000));
  WriteFileAt(root.Path(), "b.txt", "b");
  ASSERT_TRUE(Succeeded(Scan({"top", "b.txt"}, true)));
  Received received;
  ASSERT_TRUE(Succeeded(Send(session, 1024, received)));
  const Result<FileTransferPacket> result = session.CompleteSource(TransferIds(), true, cancel, {});
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.value->status, 1);
  EXPECT_EQ(result.value->text, "Cut completed");
  // Counts the two files. The folders top and top/sub are removed as well, as the empty tree below
  // shows, but are not counted.
  EXPECT_EQ(result.value->resultCount, 2u);
  EXPECT_TRUE(TreeBelow(root.Path()).empty());
}

TEST_F(SenderPosixTest, LinksAreSentAsLinksAndCheckedForWhereTheyLead) {
  WriteFileAt(root.Path(), "top/data/file.txt", "file");
  std::filesystem::create_symlink("data/file.txt", At("top/to-file"));
  std::filesystem::create_symlink("data", At("top/to-folder"));
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  // The pointers lead into the session's entries, so they hold only while that list is not
  // changed; no further scan of this session may come before their last use.
  std::map<std::string, const FileTransferPacket*> byPath;
  for (const auto& entry : session.StateForTesting().entries)
    byPath[entry.packet.text] = &entry.packet;
  // top, top/data, top/data/file.txt and the two links. Following to-folder would add a sixth
  // entry, top/to-folder/file.txt.
  ASSERT_EQ(byPath.size(), 5u) << "links are not followed";
  const FileTransferPacket& toFile = *byPath.at("top/to-file");
  EXPECT_EQ(toFile.kind, EntryKind::kLink);
  EXPECT_EQ(toFile.linkTarget, "data/file.txt");
  // 1 for a link that leads to a file, 2 for one that leads to a folder, as with to-folder below.
  EXPECT_EQ(toFile.targetKind, 1);
  EXPECT_EQ(toFile.mode, 0777u);
  // The system gives a link the length of its target text as size, 13 here. The packet carries 0,
  // since no data follows for a link.
  EXPECT_EQ(toFile.size, 0u);
  EXPECT_EQ(byPath.at("top/to-folder")->targetKind, 2);
  EXPECT_TRUE(Testing::EncodesAsSent(toFile));

  // A Cut removes the links themselves.
  Testing::MarkSent(session);
  // No Send ran in this test; MarkSent puts the session in the state that CompleteSource expects
  // after one.
  const Result<FileTransferPacket> result = session.CompleteSource(TransferIds(), true, cancel, {});
  ASSERT_TRUE(Succeeded(result));
  EXPECT_EQ(result.value->status, 1);
  EXPECT_TRUE(TreeBelow(root.Path()).empty());

  struct Case {
    const char* target;
    const char* message;
  };
  // The targets are resolved from top, where the link is. "../top2" leads to a neighbour whose
  // name begins with "top", so comparing the paths as plain text would take it for something
  // inside the selection. An absolute target is refused with its own message.
  const Case refused[] = {
      {"../../outside", "unsafe symbolic link target"},
      {"../top2", "unsafe symbolic link target"},
      {"/etc/passwd", "only relative symbolic links are supported"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.target);
    // The Cut above removed top, so the first round has to create it again. Removing a link that
    // is not there yet is no error.
    std::filesystem::create_directories(At("top"));
    std::filesystem::remove(At("top/link"));
    std::filesystem::create_symlink(c.target, At("top/link"));
    FileTransferSession fresh;
    ExpectError(fresh.Scan({At("top")}, false, cancel), 5, c.message);
  }
}

// The scan decides an item's kind from its attributes and then opens it: another object that
// takes the item's name in between is refused, never sent in its place. A FIFO there from the
// start is refused before anything opens it.
TEST_F(SenderPosixTest, AnItemReplacedBeforeItIsOpenedIsRefused) {
  constexpr const char* kRefused = "unsupported file or reparse point";
  using Change = std::function<void(const std::filesystem::path&)>;
  // The item may be a folder with files in it, which a plain remove would refuse.
  const Change toFile = [](const std::filesystem::path& p) {
    std::filesystem::remove_all(p);
    WriteTestFile(p, "other");
  };
  const Change toFifo = [](const std::filesystem::path& p) {
    std::filesystem::remove_all(p);
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  };
  struct Case {
    const char* why;
    const char* item;
    bool atStart;  // Changed before the scan instead of between the attributes and the open.
    Change change;
    std::uint16_t code;
    const char* message;
  };
  // A file replaced by another file has the expected kind, so only its identity can reveal the
  // exchange, and it is reported with code 8. In the other cases the kind itself is wrong, which
  // gives code 5.
  const Case cases[] = {
      {"a file by another file", "top/a.txt", false,
       [](const std::filesystem::path& p) {
         // The new file is written beside the old one and renamed over it. Both exist for a
         // moment, so they cannot have the same inode number; after a remove, a new file could be
         // given the old number again.
         WriteTestFile(p.string() + ".new", "other");
         std::filesystem::rename(p.string() + ".new", p);
       },
       8, "source replaced during cloud preparation"},
      {"a file by a link", "top/a.txt", false,
       [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::filesystem::create_symlink("sub/b.txt", p);
       },
       5, kRefused},
      {"a file by a folder", "top/a.txt", false,
       [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       5, kRefused},
      {"a file by a FIFO", "top/a.txt", false, toFifo, 5, kRefused},
      {"a folder by a file", "top/sub", false, toFile, 5, kRefused},
      {"a link by a file", "top/link", false, toFile, 5, "unsupported reparse point"},
      {"a FIFO from the start", "top/a.txt", true, toFifo, 5, kRefused},
  };
  for (const bool isCut : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + (isCut ? ", Cut" : ", Copy"));
      // Each case destroys part of the tree, so it is built afresh every time.
      std::filesystem::remove_all(At("top"));
      WriteFileAt(root.Path(), "top/a.txt", "content");
      WriteFileAt(root.Path(), "top/sub/b.txt", "b");
      std::filesystem::create_symlink("a.txt", At("top/link"));
      if (c.atStart) c.change(At(c.item));
      FileTransferSession fresh;
      int changes = 0;
      fresh.StateForTesting().afterSourceAttributesForTesting =
          [&](const std::filesystem::path& item) {
            // The hook runs for other items of the tree too; only the one named in the case is
            // changed, and only once.
            if (!c.atStart && item == At(c.item) && changes++ == 0) c.change(item);
          };
      ExpectError(fresh.Scan({At("top")}, isCut, cancel), c.code, c.message);
      // Shows that the refusal really came after the exchange, or, for the FIFO from the start,
      // that the scan refused it before the hook was reached for that item.
      EXPECT_EQ(changes, c.atStart ? 0 : 1);
      EXPECT_EQ(fresh.StateForTesting().relativePath, c.item)
          << "the item changed is the one reported";
    }
  }
}

// A folder moved away while the scan is inside it, another put in its place: every item still
// comes from the folder that was listed, none from the newcomer.
TEST_F(SenderPosixTest, ItemsComeFromTheFolderListedWhenItsPathIsTakenOver) {
  // The contents differ in length, 6 and 10 bytes against 8 for the newcomers, so the sizes in the
  // manifest tell which folder an item came from.
  WriteFileAt(root.Path(), "top/sub/a.txt", "listed");
  WriteFileAt(root.Path(), "top/sub/b.txt", "listed too");
  bool moved = false;
  session.StateForTesting().afterSourceAttributesForTesting =
      [&](const std::filesystem::path& item) {
        // Acts on the first item inside top/sub, when the folder has been listed and none of its
        // files opened yet. The flag keeps the second file from moving the newcomer as well.
        if (moved || item.parent_path() != At("top/sub")) return;
        moved = true;
        std::filesystem::rename(At("top/sub"), At("top/moved"));
        WriteFileAt(root.Path(), "top/sub/a.txt", "newcomer");
        WriteFileAt(root.Path(), "top/sub/b.txt", "newcomer");
      };
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  ASSERT_TRUE(moved);
  std::map<std::string, std::uint64_t> sizes;
  for (const auto& entry : session.StateForTesting().entries) {
    sizes[entry.packet.text] = entry.packet.size;
    if (entry.packet.kind != EntryKind::kFile) continue;
    struct stat held {};
    struct stat listed {};
    ASSERT_EQ(fstat(static_cast<int>(entry.handle.Get()), &held), 0);
    // "top/sub/" has 8 characters, so substr(8) leaves the file's name, which is now found below
    // top/moved.
    ASSERT_EQ(stat(At("top/moved/" + entry.packet.text.substr(8)).c_str(), &listed), 0);
    // The open handle has to be the very file that was moved away; equal sizes alone would not
    // prove that.
    EXPECT_EQ(held.st_ino, listed.st_ino) << entry.packet.text;
  }
  // The manifest still says top/sub: the entries keep the names under which the folder was listed.
  EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{
                       {"top", 0}, {"top/sub", 0}, {"top/sub/a.txt", 6}, {"top/sub/b.txt", 10}}));
}

// Both files can exist here, but a receiver whose file system ignores case would have one name for
// the two.
TEST_F(SenderPosixTest, NamesApartOnlyByCaseInOneFolderCollide) {
  WriteFileAt(root.Path(), "top/a.txt", "1");
  WriteFileAt(root.Path(), "top/A.txt", "2");
  ExpectError(Scan({"top"}, false), 5, "unsafe or colliding source names");
}

// A Cut holds two descriptors per item on the host build (the item and its folder); the scan
// raises the soft limit, which a POSIX process starts at 1024, to the hard one.
TEST_F(SenderPosixTest, LargeCutRaisesTheDescriptorLimit) {
  // 200 files and their folder are 201 items, so at two descriptors each the Cut needs about 402.
  for (int i = 0; i < 200; ++i) WriteFileAt(root.Path(), "top/" + std::to_string(i), "x");
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 1024) GTEST_SKIP() << "hard limit below 1024";
  // Lowered well below that need, so the scan can succeed only by raising the limit again. The
  // limit belongs to the whole process, and the soft one may be lowered and raised up to the hard
  // one without special rights.
  limit.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_TRUE(Succeeded(Scan({"top"}, true)));
  EXPECT_EQ(session.EntryCount(), 201u);
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The scan goes all the way to the hard limit and not just as far as this selection needs.
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
}

// A selection that cannot be held open fails in the scan, before anything is sent, with a
// text that says so: other transfers of the process hold nearly all the room there is. What a
// session reserved is given back when it ends.
TEST_F(SenderPosixTest, ASelectionThatCannotBeHeldOpenFailsBeforeAnythingIsSent) {
  // Ten files and their folder, 11 items, against the room for 5 that is left below.
  for (int i = 0; i < 10; ++i) WriteFileAt(root.Path(), "top/" + std::to_string(i), "x");
  // Raises the limit before it is read. Otherwise the scan could raise it later and find more room
  // than was computed here.
  EnsureOpenHandleCapacity();
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY) GTEST_SKIP() << "no limit to reach";
  // What can be reserved is the soft limit less the handles set aside for the rest of the process.
  const std::size_t room = static_cast<std::size_t>(limit.rlim_cur) - kReservedOpenHandles;
  ASSERT_TRUE(ReserveHeldHandles(room - 5));
  {
    FileTransferSession large;
    // The session ends with this block, and only then is its share looked at.
    ExpectError(large.Scan({At("top")}, false, cancel), 13,
                "the selection holds more items than this computer can keep open at once");
  }
  // Reservations are plain counts without an owner, so each one made here has to be released with
  // the same number.
  ReleaseHeldHandles(room - 5);
  // Succeeds only when nothing at all is reserved any more: a single handle left over from the
  // failed scan would make it fail.
  ASSERT_TRUE(ReserveHeldHandles(room)) << "the failed scan gave its share back";
  ReleaseHeldHandles(room);
  FileTransferSession fits;
  // The same selection passes once the room is free, so the refusal was due to the room and not to
  // the tree.
  EXPECT_TRUE(Succeeded(fits.Scan({At("top")}, false, cancel)));
}

}  // namespace
}  // namespace Quillbay::Components::Files
