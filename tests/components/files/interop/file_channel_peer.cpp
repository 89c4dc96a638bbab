// The destination's end of a file channel in the windows build, run under Wine by the host
// build's file_channel_interop_posix_test.cpp against a source in that test (Wine has no TLS
// server, so this side always connects). Prints "name=value" lines; exits 0 when it could run
// its part, whatever the channel answered.
//
//   file_channel_peer echo PORT KEYHEX COUNT
//       Connects to [::1]:PORT expecting the identity key KEYHEX (64 hex digits), then receives
//       COUNT packets and sends each back as it came.
//   file_channel_peer send PORT KEYHEX CHUNK
//       Writes a small tree into the current folder (which wine-run makes a throw-away one),
//       scans it, connects as above and sends it with chunks of CHUNK bytes.
//
// Lines: "local=" this device's identity key; "connect=" "ok" or the error; "echoed=" the
// packets sent back; "receive=" the error that ended the echo early; "sent=" "ok" or the error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/transfer/file_transfer_session.h"
#include "network/tls/tls_identity.h"

namespace Quillbay::Components::Files {
namespace {

void Print(const std::string& name, const std::string& value) {
  std::printf("%s=%s\n", name.c_str(), value.c_str());
  std::fflush(stdout);
}

std::string Outcome(const std::optional<Error>& error) {
  return error ? std::to_string(error->code) + " " + error->message : "ok";
}

std::string Hex(const Sha256Digest& bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

bool ParseKey(const std::string& text, Sha256Digest& key) {
  if (text.size() != 64) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(std::strtoul(text.substr(i * 2, 2).c_str(), nullptr, 16));
  }
  return true;
}

// Connects and says how it went; false when the channel is not usable.
bool ConnectChannel(FileTransferChannel& channel, std::uint16_t port, const Sha256Digest& key,
                    const std::atomic<bool>& cancel) {
  std::string error;
  if (!Network::EnsureTlsIdentity(error)) {
    Print("local", "none " + error);
    return false;
  }
  Print("local", Hex(*Network::TlsIdentityKeySha256()));
  const Result<void> connected = channel.Connect("::1", port, cancel, key);
  Print("connect", Outcome(connected.error));
  return !connected.error;
}

int RunEcho(std::uint16_t port, const Sha256Digest& key, int count) {
  const std::atomic<bool> cancel{false};
  FileTransferChannel channel;
  if (!ConnectChannel(channel, port, key, cancel)) return 0;
  int echoed = 0;
  for (; echoed < count; ++echoed) {
    const Result<FileTransferPacket> packet =
        channel.Receive(cancel, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    if (packet.error) {
      Print("receive", Outcome(packet.error));
      break;
    }
    const Result<void> sent = channel.Send(*packet.value, cancel);
    if (sent.error) {
      Print("send", Outcome(sent.error));
      break;
    }
  }
  Print("echoed", std::to_string(echoed));
  return 0;
}

// The same tree and contents as the host test expects.
void WriteTree() {
  std::filesystem::create_directories("tree/sub");
  std::ofstream("tree/a.txt", std::ios::binary) << "alpha\n";
  std::ofstream("tree/empty.txt", std::ios::binary);
  std::string bulk(300000, '\0');
  for (std::size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  std::ofstream("tree/sub/b.bin", std::ios::binary) << bulk;
}

int RunSend(std::uint16_t port, const Sha256Digest& key, std::uint32_t chunkSize) {
  const std::atomic<bool> cancel{false};
  WriteTree();
  FileTransferSession session;
  const Result<void> scanned =
      session.Scan({std::filesystem::current_path() / "tree"}, false, cancel);
  Print("scan", Outcome(scanned.error));
  if (scanned.error) return 0;
  FileTransferChannel channel;
  if (!ConnectChannel(channel, port, key, cancel)) return 0;
  FileTransferPacket ids;
  ids.offerId.fill(0x20);
  ids.transferId.fill(0x30);
  const Result<void> sent = session.SendFiles(channel, ids, chunkSize, cancel, {}, {});
  Print("sent", Outcome(sent.error));
  return 0;
}

}  // namespace
}  // namespace Quillbay::Components::Files

int main(int argc, char** argv) {
  using namespace Quillbay::Components::Files;
  Quillbay::Sha256Digest key{};
  if (argc != 5 || !ParseKey(argv[3], key)) {
    std::fprintf(stderr, "usage: file_channel_peer echo|send PORT KEYHEX COUNT|CHUNK\n");
    return 2;
  }
  const std::string mode = argv[1];
  const auto port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
  const auto number = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  if (mode == "echo") return RunEcho(port, key, static_cast<int>(number));
  if (mode == "send") return RunSend(port, key, number);
  return 2;
}
