// A host source and a windows-build destination on one file channel: the windows build's
// channel (Schannel, under Wine) connects to this build's (OpenSSL) and checks identities in
// its role while this side checks them in the other; every packet type crosses both ways; and
// the windows build's sender streams a tree of its own to a receiver here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "components/files/channel/file_transfer_channel.h"
#include "tests/components/files/support/channel_rig.h"
#include "tests/components/files/support/file_fixtures.h"
#include "tests/components/files/support/file_transfer_packet_samples.h"
#include "tests/network/support/child_process_posix.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/name_value_lines.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;
using Network::Testing::ChildProcess;

// A cold Wine start takes seconds; these only guard against a hang.
constexpr auto kWineGuard = std::chrono::seconds(120);

Sha256Digest FromHex(const std::string& text) {
  Sha256Digest key{};
  for (std::size_t i = 0; i < key.size() && i * 2 + 1 < text.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(std::stoul(text.substr(i * 2, 2), nullptr, 16));
  }
  return key;
}

class FileChannelInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Network::Testing::UseTestTlsIdentity();
    if (!std::filesystem::exists(QUILLBAY_FILE_CHANNEL_PEER)) {
      GTEST_SKIP() << QUILLBAY_FILE_CHANNEL_PEER
                   << " is missing: build the windows preset first to test its file channel "
                   << "against this build's";
    }
  }

  // Starts the peer in `mode` against a new listener, accepts it with `expected` and leaves
  // the accepted channel (or its error) in `accepted`.
  void RunPeer(const std::string& mode, const Sha256Digest& peerExpects, std::uint32_t number,
               const Sha256Digest& expected) {
    listener = FileTransferChannel();
    const Result<std::uint16_t> port = listener.Listen();
    ASSERT_TRUE(Succeeded(port));
    peer = std::make_unique<ChildProcess>(std::vector<std::string>{
        QUILLBAY_WINE_RUN, QUILLBAY_WINE_PREFIX, QUILLBAY_FILE_CHANNEL_PEER, mode,
        std::to_string(*port.value), DigestHex(peerExpects), std::to_string(number)});
    ASSERT_TRUE(peer->Started());
    accepted.emplace(listener.Accept("::1", cancel, Clock::now() + kWineGuard, expected));
  }

  std::map<std::string, std::string> PeerValues() {
    EXPECT_EQ(peer->Wait(kWineGuard), 0) << peer->Output();
    return Quillbay::Testing::NameValueLines(peer->Output());
  }

  const std::atomic<bool> cancel{false};
  FileTransferChannel listener;
  std::unique_ptr<ChildProcess> peer;
  std::optional<Result<FileTransferChannel>> accepted;
};

TEST_F(FileChannelInteropTest, IdentitiesAreCheckedInBothRolesAndEveryTypeCrosses) {
  const Sha256Digest hostKey = Testing::OwnIdentityKey();
  Sha256Digest wrong = hostKey;
  wrong[0] ^= 0x80;
  const char* kMismatch = "11 file TLS identity does not match control channel";

  // Each side is given a key the other does not have: the windows client refuses this
  // server, and this server refuses the windows client, each after its own handshake.
  RunPeer("echo", wrong, 0, wrong);
  ExpectError(*accepted, 11, "file TLS identity does not match control channel");
  std::map<std::string, std::string> values = PeerValues();
  EXPECT_EQ(values["connect"], kMismatch) << peer->Output();
  const Sha256Digest windowsKey = FromHex(values["local"]);
  ASSERT_NE(windowsKey, Sha256Digest{}) << peer->Output();
  EXPECT_NE(windowsKey, hostKey) << "two devices, two identities";

  // Right keys on both sides: every type goes there and back.
  RunPeer("echo", hostKey, static_cast<std::uint32_t>(PacketSamples().size()), windowsKey);
  ASSERT_TRUE(Succeeded(*accepted)) << peer->Output();
  FileTransferChannel& channel = *accepted->value;
  for (const PacketSample& sample : PacketSamples()) {
    SCOPED_TRACE(sample.name);
    ASSERT_TRUE(Succeeded(channel.Send(sample.packet, cancel)));
    const Result<FileTransferPacket> echoed = channel.Receive(cancel, Clock::now() + kWineGuard);
    ASSERT_TRUE(Succeeded(echoed));
    EXPECT_EQ(*echoed.value, sample.packet);
  }
  values = PeerValues();
  EXPECT_EQ(values["connect"], "ok");
  EXPECT_EQ(values["echoed"], std::to_string(PacketSamples().size())) << peer->Output();
}

// What the windows build's sender streams: the manifest first, then each file's chunks at
// rising offsets and its digest, then the totals.
TEST_F(FileChannelInteropTest, WindowsSenderStreamsItsTree) {
  constexpr std::uint32_t kChunk = 65536;
  RunPeer("send", Testing::OwnIdentityKey(), kChunk, Sha256Digest{});
  ASSERT_TRUE(Succeeded(*accepted)) << peer->Output();
  FileTransferChannel& channel = *accepted->value;

  std::string bulk(300000, '\0');
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  const std::map<std::string, std::string> expected = {
      {"tree/a.txt", "alpha\n"}, {"tree/empty.txt", ""}, {"tree/sub/b.bin", bulk}};

  FileTransferId transfer;
  transfer.fill(0x30);
  std::map<std::uint32_t, std::string> paths;     // By entry.
  std::map<std::uint32_t, std::string> contents;  // By entry, from the chunks.
  std::map<std::uint32_t, FileTransferToken> digests;
  std::uint64_t total = 0;
  for (;;) {
    const Result<FileTransferPacket> packet = channel.Receive(cancel, Clock::now() + kWineGuard);
    ASSERT_TRUE(Succeeded(packet)) << peer->Output();
    const FileTransferPacket& p = *packet.value;
    EXPECT_EQ(p.transferId, transfer) << "the ids the sender was given";
    if (p.type == FileTransferType::kMetadata) {
      EXPECT_TRUE(contents.empty()) << "every FMET comes before the data";
      paths[p.entry] = p.text;
      total += p.size;
    } else if (p.type == FileTransferType::kData) {
      std::string& content = contents[p.entry];
      EXPECT_EQ(p.offset, content.size());
      EXPECT_LE(p.data.size(), kChunk);
      content.append(p.data.begin(), p.data.end());
    } else if (p.type == FileTransferType::kEnd) {
      digests[p.entry] = p.token;
      EXPECT_EQ(p.size, contents[p.entry].size());
    } else {
      ASSERT_EQ(p.type, FileTransferType::kDone);
      EXPECT_EQ(p.count, paths.size());
      EXPECT_EQ(p.size, total);
      break;
    }
  }
  EXPECT_EQ(paths.size(), 5u) << "tree, two files, sub and its file";
  for (const auto& [entry, path] : paths) {
    SCOPED_TRACE(path);
    const auto content = expected.find(path);
    if (content == expected.end()) continue;  // A folder.
    EXPECT_EQ(contents[entry], content->second);
    Sha256Digest digest{};
    ASSERT_TRUE(ComputeSha256(reinterpret_cast<const std::uint8_t*>(content->second.data()),
                              content->second.size(), digest));
    EXPECT_EQ(digests[entry], digest);
  }
  const std::map<std::string, std::string> values = PeerValues();
  EXPECT_EQ(values.at("scan"), "ok");
  EXPECT_EQ(values.at("sent"), "ok");
}

}  // namespace
}  // namespace Quillbay::Components::Files
