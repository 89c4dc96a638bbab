// The whole receive of a transfer over a real file channel (TLS on the IPv6 loopback), with a
// peer that writes whatever the fuzzer gives after the handshake. The input: a byte of options
// (bit 0: a conflict callback, bits 1-2 its choice), the FRDY's count (u32) and total (u64),
// the offered names (a run of bytes, names split at "\n"), then the bytes of the stream.
// The destination holds a file and a folder of the user's; a folder beside it stands for the
// rest of the disk.
//
// Oracles, after every receive: nothing outside the destination changed; once the session is
// gone nothing of the receive is left behind (no staging folder, no backup); what the user had
// is still there unless the receive succeeded (a Replace may then have changed it); and every
// symbolic link a receive committed ends inside the destination, or nowhere.
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/transfer/file_transfer_session.h"
#include "network/socket/winsock_helpers.h"
#include "network/tls/tls_identity.h"
#include "network/tls/tls_socket.h"
#include "tests/components/files/support/transfer_script.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/network/support/loopback_sockets.h"
#include "tests/network/support/tls_test_identity.h"
#include "tests/support/temp_folder.h"

using namespace Quillbay;
using namespace Quillbay::Components::Files;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Everything below `folder`: "/" for a folder, "->" and the target for a link, else content.
Tree TreeOf(const fs::path& folder) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      tree[relative] = "->" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative] = "/";
    } else {
      std::string content;
      if (FILE* file = std::fopen(it->path().c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
          content.append(buffer, n);
        }
        std::fclose(file);
      }
      tree[relative] = content;
    }
  }
  return tree;
}

class Rig {
 public:
  Rig() {
    Network::Testing::UseTestTlsIdentity();
    std::string error;
    QUILLBAY_FUZZ_CHECK(Network::EnsureTlsIdentity(error));
    key = Network::TlsIdentityKeySha256().value_or(Sha256Digest{});
    const Result<std::uint16_t> listening = listener.Listen();
    QUILLBAY_FUZZ_CHECK(!listening.error);
    port = *listening.value;
    fs::create_directories(outside);
    WriteFile(outside / "sentinel", "the rest of the disk");
    ResetDestination();
    outsideBefore = OutsideTree();
    userBefore = TreeOf(destination);
  }

  void ResetDestination() {
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    fs::create_directories(destination / "a");
    WriteFile(destination / "user.txt", "the user's");
    WriteFile(destination / "a" / "keep.txt", "kept");
  }

  // A channel accepted from a peer that writes `stream` and closes; none when the handshake
  // failed.
  std::optional<FileTransferChannel> Connect(const std::vector<std::uint8_t>& stream,
                                             std::thread& writer) {
    const std::atomic<bool> cancel{false};
    std::optional<Result<FileTransferChannel>> accepted;
    std::thread acceptor([&] {
      accepted.emplace(listener.Accept(
          "::1", cancel, std::chrono::steady_clock::now() + std::chrono::seconds(20), key));
    });
    auto socket = std::make_shared<Network::Testing::ScopedSocket>(Network::Testing::Connect(port));
    auto tls = std::make_shared<Network::TlsSocket>();
    std::string error;
    Network::SetReceiveTimeoutMs(socket->Get(), 20000);
    Network::SetSendTimeoutMs(socket->Get(), 20000);
    const bool shaken = socket->Valid() && tls->Handshake(socket->Get(), false, error);
    acceptor.join();
    QUILLBAY_FUZZ_CHECK(shaken && accepted->value);
    writer = std::thread([socket, tls, stream] {
      std::string ignored;
      // The receiver may give up early and close: the rest is not read.
      if (!stream.empty()) tls->Send(stream.data(), stream.size(), ignored, {}, {});
      socket->Close();
    });
    return std::move(*accepted->value);
  }

  // `userMayChange`: a Replace was allowed, and a file replaced before a later failure stays.
  void CheckAfter(bool succeeded, bool userMayChange) {
    QUILLBAY_FUZZ_CHECK(OutsideTree() == outsideBefore);
    const Tree now = TreeOf(destination);
    for (const auto& [path, content] : now) {
      const std::string name = fs::path(path).filename().string();
      QUILLBAY_FUZZ_CHECK(!name.starts_with(".Quillbay-"));
      if (content.starts_with("->")) {
        std::error_code missing;
        const fs::path resolved = fs::canonical(destination / path, missing);
        if (!missing) {
          const std::string inside = fs::canonical(destination).string() + "/";
          QUILLBAY_FUZZ_CHECK((resolved.string() + "/").starts_with(inside));
        }
      }
    }
    if (!succeeded && !userMayChange) {
      for (const auto& [path, content] : userBefore) {
        const auto found = now.find(path);
        QUILLBAY_FUZZ_CHECK(found != now.end() && found->second == content);
      }
    }
  }

  fs::path Destination() const { return destination; }

 private:
  Tree OutsideTree() const {
    Tree tree;
    for (const auto& [path, content] : TreeOf(root.Path())) {
      if (path != "destination" && !path.starts_with("destination/")) tree[path] = content;
    }
    return tree;
  }

  static void WriteFile(const fs::path& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    QUILLBAY_FUZZ_CHECK(file != nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  }

  const Quillbay::Testing::TempFolder root;
  const fs::path destination = root.Path() / "destination";
  const fs::path outside = root.Path() / "outside";
  FileTransferChannel listener;
  std::uint16_t port = 0;
  Sha256Digest key{};
  Tree outsideBefore;
  Tree userBefore;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig* rig = new Rig;  // For the whole run: one identity, one listener.
  Fuzzing::InputReader input(data, size);
  const std::uint8_t options = input.U8();
  const std::uint32_t count = input.U32() % 200001;  // Around the quota of 100,000.
  const std::uint64_t total = input.U64();
  const FileTransferPacket ready = Components::Files::Testing::ReadyFor(count, total);
  std::vector<std::string> offered;
  {
    const std::string names = Fuzzing::TextOf(input.Sized());
    std::size_t start = 0;
    for (std::size_t at; (at = names.find('\n', start)) != std::string::npos; start = at + 1) {
      offered.push_back(names.substr(start, at - start));
    }
    offered.push_back(names.substr(start));
  }
  const std::vector<std::uint8_t> stream = input.Rest();

  FileConflictCallback conflict;
  if ((options & 1) != 0) {
    const FileConflictDecision decision{static_cast<std::uint32_t>((options >> 1) & 3),
                                        static_cast<std::uint32_t>((options >> 3) & 1)};
    conflict = [decision](const FileConflictRequest&) -> Result<FileConflictDecision> {
      return decision;
    };
  }

  std::thread writer;
  std::optional<FileTransferChannel> channel = rig->Connect(stream, writer);
  const std::atomic<bool> cancel{false};
  const bool mayReplace = conflict && ((options >> 1) & 3) == ConflictChoice::kReplace;
  bool succeeded = false;
  {
    FileTransferSession session;
    const Result<void> received = session.Receive(*channel, ready, offered, rig->Destination(),
                                                  kMaxChunkBytes, cancel, {}, conflict, {});
    succeeded = !received.error;
    channel.reset();  // The peer's writes end once this end is closed.
    writer.join();
  }
  rig->CheckAfter(succeeded, mayReplace);
  rig->ResetDestination();
  return 0;
}
