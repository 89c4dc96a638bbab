// FileTransferSession::Receive over a real file channel with its TLS session, both ends in this
// process (host build; under Wine there is no TLS server, and the windows build's receiver is
// run across builds in transfer_interop_posix_test.cpp): a tree from a real sender, then
// scripted senders for every way the data can be wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/transfer/file_transfer_session.h"
#include "components/files/transfer/file_transfer_session_impl.h"
#include "tests/components/files/support/channel_rig.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/source_tree.h"
#include "tests/components/files/support/transfer_script.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace Quillbay::Components::Files {
namespace {

using Testing::DigestOf;
using Testing::ReadyFor;
using Testing::TransferScript;
using Tree = std::map<std::string, std::string>;
using Entry = FileTransferSession::Entry;

constexpr std::uint8_t kFile = EntryKind::kFile;
constexpr std::uint8_t kFolder = EntryKind::kDirectory;

class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Network::Testing::UseTestTlsIdentity();
    std::filesystem::create_directories(destination);
    Testing::WriteFileAt(destination, "user.txt", "the user's");
  }

  // Runs Receive on one end of a new channel pair while `send` runs on the other end, which
  // is closed afterwards (a receiver still waiting then fails instead of waiting 30 s).
  Result<void> ReceiveWhile(const FileTransferPacket& ready,
                            const std::vector<std::string>& offered,
                            const std::function<void(FileTransferChannel&)>& send,
                            FileConflictCallback conflict = {},
                            std::function<Result<void>()> beforeCommit = {},
                            std::uint32_t chunkSize = kMaxChunkBytes) {
    Testing::ChannelPair pair = Testing::ConnectChannels();
    std::thread sender([&] {
      send(pair.server);
      pair.server = FileTransferChannel();
    });
    Result<void> result = session->Receive(
        pair.client, ready, offered, destination, chunkSize, cancel,
        [this](std::uint64_t processed, std::uint64_t total) {
          progress.emplace_back(processed, total);
        },
        std::move(conflict), std::move(beforeCommit));
    sender.join();
    return result;
  }

  // Sends `packets` as they are.
  static std::function<void(FileTransferChannel&)> Sending(
      std::vector<FileTransferPacket> packets) {
    return [packets = std::move(packets)](FileTransferChannel& channel) {
      const std::atomic<bool> never{false};
      for (const FileTransferPacket& packet : packets) {
        if (channel.Send(packet, never).error) return;  // The receiver gave up.
      }
    };
  }

  // Staging folders in the destination, seen while the session still holds them.
  std::vector<std::string> StagingFolders() const {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(destination)) {
      const std::string name = item.path().filename().string();
      if (name.starts_with(".Quillbay-")) found.push_back(name);
    }
    return found;
  }

  // The destination once the session is gone, with contents ("/" for folders, "->" and the
  // target for links).
  Tree TreeAfterSession() {
    session.reset();
    Tree tree;
    for (const std::string& item : Testing::TreeBelow(destination)) {
      const std::filesystem::path path = destination / item;
      if (std::filesystem::is_symlink(path)) {
        tree[item] = "->" + std::filesystem::read_symlink(path).string();
      } else {
        tree[item] =
            std::filesystem::is_directory(path) ? "/" : Quillbay::Testing::ReadWholeFile(path);
      }
    }
    return tree;
  }

  const Quillbay::Testing::TempFolder root;
  const std::filesystem::path destination = root / "destination";
  std::unique_ptr<FileTransferSession> session = std::make_unique<FileTransferSession>();
  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

// What the real sender sends from a real tree arrives whole, is hashed and staged, and is
// committed only after the last byte and the hold.
TEST_F(ReceiveTest, ATreeFromTheSenderIsVerifiedStagedAndCommitted) {
  const std::filesystem::path source = root / "source";
  std::string bulk(300000, '\0');
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 31 + 7);
  Testing::WriteFileAt(source, "tree/a.txt", "alpha");
  Testing::WriteFileAt(source, "tree/empty.txt", "");
  Testing::WriteFileAt(source, "tree/sub/bulk.bin", bulk);
  std::filesystem::create_symlink("../a.txt", source / "tree/sub/link");
  Testing::WriteFileAt(source, "top.txt", "top");
  FileTransferSession sending;
  const std::atomic<bool> never{false};
  ASSERT_TRUE(Succeeded(sending.Scan({source / "tree", source / "top.txt"}, false, never)));
  FileTransferPacket ready =
      ReadyFor(static_cast<std::uint32_t>(sending.EntryCount()), sending.TotalBytes());

  int holds = 0;
  const Result<void> received = ReceiveWhile(
      ready, {"tree", "top.txt"},
      [&](FileTransferChannel& channel) {
        EXPECT_TRUE(Succeeded(sending.SendFiles(channel, ready, 65536, never, {}, {})));
      },
      {},
      [&]() -> Result<void> {
        ++holds;
        EXPECT_EQ(session->StateForTesting().committed, 0u) << "the hold comes before the commit";
        EXPECT_EQ(StagingFolders().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(destination / "tree"));
        return {};
      },
      65536);
  ASSERT_TRUE(Succeeded(received)) << session->Describe();
  EXPECT_EQ(holds, 1);
  EXPECT_EQ(session->StateForTesting().stage, "committed");
  EXPECT_EQ(session->StateForTesting().committed, 7u);
  EXPECT_TRUE(session->SkippedEntries().empty());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(sending.TotalBytes(), sending.TotalBytes()));
  EXPECT_EQ(progress.size(), 1u + 5u + 1u) << "a.txt, bulk.bin in five chunks, top.txt";
  EXPECT_EQ(TreeAfterSession(), (Tree{{"top.txt", "top"},
                                      {"tree", "/"},
                                      {"tree/a.txt", "alpha"},
                                      {"tree/empty.txt", ""},
                                      {"tree/sub", "/"},
                                      {"tree/sub/bulk.bin", bulk},
                                      {"tree/sub/link", "->../a.txt"},
                                      {"user.txt", "the user's"}}))
      << "and the staging folder went with the session";
}

// A long transfer runs on the chunk buffers made for it up front: neither end makes one once
// its chunks flow, on the sender (buffers read into) or on the receiver (frames received
// into), so memory stays flat and no chunk takes fresh memory.
TEST_F(ReceiveTest, ALongTransferMakesNoChunkBufferAfterItsFirstChunks) {
  constexpr std::uint32_t kChunk = 4096;
  constexpr std::size_t kChunks = 300;
  const std::filesystem::path source = root / "source";
  std::string bulk(kChunk * kChunks, '\0');
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 13 + i / 4093);
  Testing::WriteFileAt(source, "long.bin", bulk);
  FileTransferSession sending;
  const std::atomic<bool> never{false};
  ASSERT_TRUE(Succeeded(sending.Scan({source / "long.bin"}, false, never)));
  const FileTransferPacket ready =
      ReadyFor(static_cast<std::uint32_t>(sending.EntryCount()), sending.TotalBytes());

  // For each buffer made, how many chunks its end had read (sender) or written (receiver) by
  // then. The sender's hooks run on its reader thread; the receiver's counter is the job
  // thread's progress, read on the packet reader's thread.
  std::size_t chunksRead = 0;
  std::vector<std::size_t> sentMadeAt;
  sending.StateForTesting().afterChunkReadForTesting = [&](std::size_t, std::uint64_t) {
    ++chunksRead;
  };
  sending.StateForTesting().chunkBufferMadeForTesting = [&] { sentMadeAt.push_back(chunksRead); };
  std::atomic<std::size_t> chunksWritten{0};
  std::mutex receivedMutex;
  std::vector<std::size_t> receivedMadeAt;
  session->StateForTesting().chunkBufferMadeForTesting = [&] {
    std::lock_guard<std::mutex> lock(receivedMutex);
    receivedMadeAt.push_back(chunksWritten.load());
  };

  Testing::ChannelPair pair = Testing::ConnectChannels();
  std::thread sender([&] {
    EXPECT_TRUE(Succeeded(sending.SendFiles(pair.server, ready, kChunk, never, {}, {})));
  });
  const Result<void> received =
      session->Receive(pair.client, ready, {"long.bin"}, destination, kChunk, cancel,
                       [&](std::uint64_t, std::uint64_t) { chunksWritten.fetch_add(1); }, {}, {});
  sender.join();
  ASSERT_TRUE(Succeeded(received)) << session->Describe();
  EXPECT_EQ(chunksRead, kChunks);
  EXPECT_EQ(chunksWritten.load(), kChunks);

  // The sender has 4 buffers, the receiver 11 frames (read ahead, waiting for the hasher, and
  // one each for its three threads).
  EXPECT_EQ(sentMadeAt, std::vector<std::size_t>(4, 0));
  std::lock_guard<std::mutex> lock(receivedMutex);
  EXPECT_EQ(receivedMadeAt, std::vector<std::size_t>(11, 0));
  EXPECT_EQ(TreeAfterSession()["long.bin"], bulk);
}

// In chunks of 4 b/c.txt goes through the hasher's thread; in chunks of 8 its data comes whole
// and is hashed on the job thread.
TEST_F(ReceiveTest, AFlippedByteCommitsNothing) {
  const FileTransferPacket ready = ReadyFor(3, 10);
  const TransferScript script(ready);
  for (const std::uint32_t chunkSize : {4u, 8u}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunkSize));
    session = std::make_unique<FileTransferSession>();
    std::vector<FileTransferPacket> packets =
        script.Transfer({{"a.txt", "alpha"}, {"b", "/"}, {"b/c.txt", "charl"}}, chunkSize);
    const auto first = std::find_if(packets.begin(), packets.end(), [](const auto& packet) {
      return packet.type == FileTransferType::kData && packet.entry == 3u;
    });
    ASSERT_NE(first, packets.end());
    first->data[1] ^= 0x01;  // The first chunk of b/c.txt: "cgar" or "cgarl".
    ExpectError(ReceiveWhile(ready, {"a.txt", "b"}, Sending(packets), {}, {}, chunkSize), 9,
                "file size/hash mismatch");
    EXPECT_TRUE(session->Describe().starts_with("phase=verify_file entry=3 "))
        << session->Describe();
    EXPECT_EQ(StagingFolders().size(), 1u) << "staged, but not committed";
    EXPECT_EQ(TreeAfterSession(), (Tree{{"user.txt", "the user's"}}));
  }
}

// Chunks that the reader, the hasher and the writer pass along in another order or with other
// bytes than the sender hashed fail the file's digest, however the damage looks.
TEST_F(ReceiveTest, ChunksCorruptedOrReorderedOnTheWayFailTheDigest) {
  const std::string content = "abcdefghijklmnop";
  const FileTransferPacket ready = ReadyFor(1, content.size());
  const TransferScript script(ready);
  struct Case {
    const char* why;
    std::function<void(std::vector<FileTransferPacket>&)> damage;  // On the four chunks.
  };
  const auto data = [](std::vector<FileTransferPacket> & packets, int chunk) -> auto& {
    return packets[1 + chunk].data;  // After the one FMET.
  };
  const Case cases[] = {
      {"two chunks' bytes swapped",
       [&](auto& packets) { std::swap(data(packets, 1), data(packets, 2)); }},
      {"the first chunk's bytes sent again as the second",
       [&](auto& packets) { data(packets, 1) = data(packets, 0); }},
      {"a bit flipped in the last chunk", [&](auto& packets) { data(packets, 3)[3] ^= 0x10; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    session = std::make_unique<FileTransferSession>();
    std::vector<FileTransferPacket> packets = script.Transfer({{"f.bin", content}}, 4);
    ASSERT_EQ(packets.size(), 1u + 4u + 2u);
    c.damage(packets);
    ExpectError(ReceiveWhile(ready, {"f.bin"}, Sending(packets), {}, {}, 4), 9,
                "file size/hash mismatch");
    EXPECT_EQ(TreeAfterSession(), (Tree{{"user.txt", "the user's"}}));
  }
}

// Durability before the commit: with batches of two files, every staging file is in a batch
// that was flushed before the hold and the commit; a failed flush, of a growing file or of a
// batch, fails the receive with its error and commits nothing; a cancel that comes during the
// last batch's flush leaves nothing at the destination.
TEST_F(ReceiveTest, NothingIsCommittedBeforeItsBatchIsDurable) {
  const std::vector<std::pair<std::string, std::string>> items = {
      {"d", "/"},      {"d/1.txt", "one"},   {"d/2.txt", "two two"},
      {"d/3.txt", ""}, {"d/4.txt", "four!"}, {"d/5.bin", "0123456789abcdef"}};
  std::uint64_t total = 0;
  for (const auto& item : items) total += item.second == "/" ? 0 : item.second.size();
  const FileTransferPacket ready = ReadyFor(static_cast<std::uint32_t>(items.size()), total);
  const TransferScript script(ready);
  const Error failure = MakeWin32Error("flush staging", 1117);
  struct Case {
    const char* why;
    const char* failing;  // "file" or "batch 2" (the second batch), or none.
    bool cancelInLastBatch;
    std::optional<std::uint16_t> code;
  };
  const Case cases[] = {
      {"every flush succeeds", "", false, std::nullopt},
      {"a growing file's flush fails", "file", false, failure.code},
      {"the second batch's flush fails", "batch 2", false, failure.code},
      {"cancelled while the last batch is flushed", "", true, ErrorCode::kCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    session = std::make_unique<FileTransferSession>();
    cancel = false;
    std::set<const UniqueHandle*> durable;
    int batches = 0;
    FileTransferSession::Impl::FlushForTesting& flush = session->StateForTesting().flushForTesting;
    flush.rangeBytes = 8;  // d/5.bin grows past it in chunks of 4.
    flush.batchFiles = 2;
    flush.flushFile = [&](const UniqueHandle&) -> Result<void> {
      if (std::string(c.failing) == "file") return failure;
      return {};
    };
    flush.flushBatch = [&](std::span<const UniqueHandle* const> files) -> Result<void> {
      ++batches;
      if (c.failing == "batch " + std::to_string(batches)) return failure;
      if (c.cancelInLastBatch && batches == 3) cancel = true;
      durable.insert(files.begin(), files.end());
      return {};
    };
    int holds = 0;
    const Result<void> result = ReceiveWhile(
        ready, {"d"}, Sending(script.Transfer(items, 4)), {},
        [&]() -> Result<void> {
          ++holds;
          for (const Entry& entry : session->StateForTesting().entries) {
            if (entry.packet.kind != kFile) continue;
            EXPECT_EQ(durable.count(&entry.handle), 1u) << entry.packet.text << " not durable";
          }
          return {};
        },
        4);
    if (!c.code) {
      ASSERT_TRUE(Succeeded(result)) << session->Describe();
      EXPECT_EQ(batches, 3) << "five files in batches of two";
      EXPECT_EQ(holds, 1);
      EXPECT_EQ(TreeAfterSession().size(), items.size() + 1);
      std::filesystem::remove_all(destination / "d");
      continue;
    }
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, *c.code);
    if (!c.cancelInLastBatch) {
      EXPECT_EQ(result.error->message, failure.message);
    }
    EXPECT_EQ(holds, 0);
    EXPECT_EQ(session->StateForTesting().committed, 0u);
    EXPECT_EQ(TreeAfterSession(), (Tree{{"user.txt", "the user's"}}));
  }
}

TEST_F(ReceiveTest, AnEmptyFileIsStagedWithoutDataAndEndsWithTheDigestOfNothing) {
  const FileTransferPacket ready = ReadyFor(1, 0);
  const TransferScript script(ready);
  ASSERT_TRUE(
      Succeeded(ReceiveWhile(ready, {"empty.txt"},
                             Sending({script.Meta(1, "empty.txt", kFile),
                                      script.End(1, 0, DigestOf("")), script.Done(1, 0)}))));
  EXPECT_TRUE(progress.empty()) << "no data, no progress";
  EXPECT_EQ(TreeAfterSession(), (Tree{{"empty.txt", ""}, {"user.txt", "the user's"}}));

  // Anything but the digest of nothing fails that empty file.
  session = std::make_unique<FileTransferSession>();
  ExpectError(ReceiveWhile(ready, {"e.txt"},
                           Sending({script.Meta(1, "e.txt", kFile), script.End(1, 0, DigestOf("x")),
                                    script.Done(1, 0)})),
              9, "file size/hash mismatch");
  EXPECT_EQ(TreeAfterSession(), (Tree{{"empty.txt", ""}, {"user.txt", "the user's"}}));
}

TEST_F(ReceiveTest, DataOutOfPlaceIsAProtocolViolation) {
  const FileTransferPacket ready = ReadyFor(1, 8);
  const TransferScript script(ready);
  FileTransferPacket otherTransfer = script.Data(1, 0, "abcd");
  otherTransfer.transferId[0] ^= 0xFF;
  struct Case {
    const char* why;
    std::vector<FileTransferPacket> data;  // After the manifest.
    std::string message;
  };
  const Case cases[] = {
      {"offset 0 for the second chunk",
       {script.Data(1, 0, "abcd"), script.Data(1, 0, "efgh")},
       "invalid data offset or length"},
      {"a chunk longer than the chunk size",
       {script.Data(1, 0, "abcde")},
       "invalid data offset or length"},
      {"a chunk past the file's end",
       {script.Data(1, 0, "abcd"), script.Data(1, 4, "efghi")},
       "invalid data offset or length"},
      {"a chunk of another transfer", {otherTransfer}, "unexpected data packet or transfer ID"},
      {"the end before the data",
       {script.End(1, 8, DigestOf("abcdefgh"))},
       "unexpected data packet or transfer ID"},
      {"totals that differ from the manifest's",
       {script.Data(1, 0, "abcd"), script.Data(1, 4, "efgh"),
        script.End(1, 8, DigestOf("abcdefgh")), script.Done(1, 9)},
       "DONE totals mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    session = std::make_unique<FileTransferSession>();
    std::vector<FileTransferPacket> packets{script.Meta(1, "f.bin", kFile, 8)};
    packets.insert(packets.end(), c.data.begin(), c.data.end());
    ExpectError(ReceiveWhile(ready, {"f.bin"}, Sending(packets), {}, {}, 4), 11, c.message);
    EXPECT_EQ(TreeAfterSession(), (Tree{{"user.txt", "the user's"}}));
  }
}

TEST_F(ReceiveTest, WithoutAChoiceATakenNameFailsBeforeAnythingIsStaged) {
  Testing::WriteFileAt(destination, "a/b.txt", "user b");
  const FileTransferPacket ready = ReadyFor(2, 1);
  const TransferScript script(ready);
  ExpectError(
      ReceiveWhile(ready, {"a"}, Sending(script.Transfer({{"a", "/"}, {"a/b.txt", "x"}}, 4))), 6,
      "destination name already exists");
  EXPECT_TRUE(session->Describe().starts_with("phase=destination_check entry=1 ")) << "a";
  EXPECT_TRUE(StagingFolders().empty());

  // With a choice the folder merges and the file is asked about.
  session = std::make_unique<FileTransferSession>();
  std::vector<std::string> asked;
  ASSERT_TRUE(Succeeded(ReceiveWhile(
      ready, {"a"}, Sending(script.Transfer({{"a", "/"}, {"a/b.txt", "x"}}, 4)),
      [&](const FileConflictRequest& request) -> Result<FileConflictDecision> {
        asked.push_back(
            std::filesystem::path(request.path).lexically_relative(destination).string());
        return FileConflictDecision{ConflictChoice::kRename, 0};
      })));
  EXPECT_EQ(asked, std::vector<std::string>{"a/b.txt"});
  EXPECT_EQ(
      TreeAfterSession(),
      (Tree{{"a", "/"}, {"a/b.txt", "user b"}, {"a/b0000.txt", "x"}, {"user.txt", "the user's"}}));
}

TEST_F(ReceiveTest, AFailedHoldEndsTheReceiveBeforeTheCommit) {
  const FileTransferPacket ready = ReadyFor(1, 1);
  const TransferScript script(ready);
  ExpectError(ReceiveWhile(ready, {"a.txt"}, Sending(script.Transfer({{"a.txt", "x"}}, 4)), {},
                           []() -> Result<void> { return Error(12, "transfer cancelled"); }),
              12, "transfer cancelled");
  EXPECT_EQ(TreeAfterSession(), (Tree{{"user.txt", "the user's"}}));
}

TEST_F(ReceiveTest, CancelWhileWaitingForDataEndsTheReceive) {
  const FileTransferPacket ready = ReadyFor(1, 8);
  const TransferScript script(ready);
  const Result<void> result = ReceiveWhile(ready, {"f.bin"}, [&](FileTransferChannel& channel) {
    const std::atomic<bool> never{false};
    EXPECT_TRUE(Succeeded(channel.Send(script.Meta(1, "f.bin", kFile, 8), never)));
    // Set before this end closes: the receiver, waiting for data, reads it as cancelled.
    cancel = true;
  });
  ExpectError(result, 12, "transfer cancelled");
  EXPECT_EQ(TreeAfterSession(), (Tree{{"user.txt", "the user's"}}));
}

// Two receives into one destination: while the first holds its staging folder (it waits in
// its hold step with everything verified), a dead receive's folder appears and a second
// receive runs whole. The second removes the dead folder before it stages and leaves the live
// one alone; the first then commits what it holds.
TEST_F(ReceiveTest, AReceiveRemovesADeadReceivesStagingFolderButNeverALiveOnes) {
  const FileTransferPacket ready = ReadyFor(1, 5);
  const std::string dead = ".Quillbay-0123456789abcdef0123456789abcdef";
  std::vector<std::string> seenByTheLiveOne;
  const auto second = [&]() -> Result<void> {
    const std::vector<std::string> ownStaging = StagingFolders();
    EXPECT_EQ(ownStaging.size(), 1u);
    Testing::WriteFileAt(destination / dead, "1", "what a killed receive had staged");
    Testing::WriteFileAt(destination / dead, "2", "");

    FileTransferPacket otherReady = ReadyFor(1, 5);
    otherReady.transferId.fill(0x31);
    const TransferScript other(otherReady);
    Testing::ChannelPair pair = Testing::ConnectChannels();
    std::thread sender([&] {
      Sending(other.Transfer({{"b.txt", "bbbbb"}}, 4))(pair.server);
      pair.server = FileTransferChannel();
    });
    auto secondSession = std::make_unique<FileTransferSession>();
    const Result<void> received = secondSession->Receive(
        pair.client, otherReady, {"b.txt"}, destination, kMaxChunkBytes, cancel, {}, {}, {});
    sender.join();
    EXPECT_TRUE(Succeeded(received));
    secondSession.reset();  // Its own staging folder goes with it.
    seenByTheLiveOne = StagingFolders();
    EXPECT_EQ(seenByTheLiveOne, ownStaging) << "the dead folder went, the live one stayed";
    return {};
  };
  const TransferScript script(ready);
  EXPECT_TRUE(Succeeded(ReceiveWhile(
      ready, {"a.txt"}, Sending(script.Transfer({{"a.txt", "aaaaa"}}, 4)), {}, second)));
  EXPECT_EQ(seenByTheLiveOne.size(), 1u);
  EXPECT_EQ(TreeAfterSession(),
            (Tree{{"a.txt", "aaaaa"}, {"b.txt", "bbbbb"}, {"user.txt", "the user's"}}));
}

}  // namespace
}  // namespace Quillbay::Components::Files
