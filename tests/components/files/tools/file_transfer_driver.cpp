// One side of a whole file transfer over a real file channel, in both builds, so that tests
// run the source and the destination as two processes (and across builds, the windows build's
// under Wine). The control dialogue that the peer session carries in the program is played on
// the channel itself: the destination opens with FOPN and the token, the source answers with
// its FRDY (entry count and total bytes), sends the files, waits through the destination's
// FHOL for its FACK or FAK2 (or FERR), completes the source and answers with FRES.
//
//   file_transfer_driver send    ROLE IDS [--cut] [--chunk N] PATH...
//   file_transfer_driver receive ROLE IDS --into FOLDER --names NAME[/NAME...]
//                                [--conflict none|replace|skip|rename|cancel] [--all]
//                                [--stalls N --seed S]
//   file_transfer_driver identity
//
//   ROLE: --listen (accepts from ::1 and prints "port=") or --connect PORT (to [::1]:PORT).
//   IDS:  --key HEX (the peer's identity key, 64 hex digits; all zero: not compared)
//         --ids SESSION:OFFER:TRANSFER (32 hex digits each) --token HEX (64 hex digits)
//
// Wine has no TLS server, so a windows-build side under Wine always connects. The host build
// keeps its identity in $XDG_DATA_HOME. Paths are ASCII (the windows build reads arguments in
// the ANSI code page); names inside a tree may be anything.
//
// --stalls N makes the receiver stop reading N times, for 1 to 3 s each, at points of the
// transfer drawn from the seed S, as a peer busy elsewhere would: the sender's socket fills
// and its sends wait meanwhile.
//
// Prints "name=value" lines: "local=" the own identity key, "port=", "channel=", "scan=",
// "count=", "size=", "sent=", "ack=", "fres=" (status, code, result count, text), "receive=",
// "describe=" (after a failed receive), "skipped=", "stalled=" (stalls made, with --stalls). Every
// outcome is "ok" or the code and the message. Exits 0 when it ran its part, whatever the
// transfer's outcome, 2 on a usage error.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "components/files/channel/file_transfer_channel.h"
#include "components/files/protocol/file_transfer_packet.h"
#include "components/files/transfer/file_transfer_session.h"
#include "network/tls/tls_identity.h"

namespace Quillbay::Components::Files {
namespace {

using Clock = std::chrono::steady_clock;

// How long a side waits for the other's next packet in the dialogue; the channel's own limit
// of 30 s per piece of a frame still applies.
constexpr auto kDialogueLimit = std::chrono::minutes(10);
// As the destination job holds the source while it commits.
constexpr auto kHoldInterval = std::chrono::seconds(2);

void Print(const std::string& name, const std::string& value) {
  std::printf("%s=%s\n", name.c_str(), value.c_str());
  std::fflush(stdout);
}

std::string Outcome(const std::optional<Error>& error) {
  return error ? std::to_string(error->code) + " " + error->message : "ok";
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

template <std::size_t N>
bool ParseHex(const std::string& text, std::array<std::uint8_t, N>& bytes) {
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    char* end = nullptr;
    const std::string pair = text.substr(2 * i, 2);
    bytes[i] = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16));
    if (end != pair.c_str() + 2) return false;
  }
  return true;
}

struct Options {
  std::string mode;
  bool listen = false;
  std::uint16_t port = 0;
  Sha256Digest key{};
  FileTransferPacket ids;  // The session, offer and transfer ids; the token.
  bool cut = false;
  std::uint32_t chunk = kMaxChunkBytes;
  std::vector<std::string> paths;  // Send: the selection.
  std::string into;
  std::vector<std::string> names;
  std::optional<FileConflictDecision> conflict;
  int stalls = 0;
  std::uint32_t seed = 1;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool ParseConflict(const std::string& text, Options& options) {
  static const std::map<std::string, std::uint32_t> kChoices = {
      {"replace", ConflictChoice::kReplace},
      {"skip", ConflictChoice::kSkip},
      {"rename", ConflictChoice::kRename},
      {"cancel", ConflictChoice::kCancel}};
  if (text == "none") return true;
  const auto choice = kChoices.find(text);
  if (choice == kChoices.end()) return false;
  options.conflict = FileConflictDecision{choice->second, 0};
  return true;
}

bool ParseArguments(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.mode = argv[1];
  bool haveIds = false;
  bool haveToken = false;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--listen") {
      options.listen = true;
    } else if (argument == "--connect" && hasValue) {
      options.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--key" && hasValue) {
      if (!ParseHex(argv[++i], options.key)) return false;
    } else if (argument == "--ids" && hasValue) {
      const std::vector<std::string> parts = Split(argv[++i], ':');
      haveIds = parts.size() == 3 && ParseHex(parts[0], options.ids.sessionId) &&
                ParseHex(parts[1], options.ids.offerId) &&
                ParseHex(parts[2], options.ids.transferId);
    } else if (argument == "--token" && hasValue) {
      haveToken = ParseHex(argv[++i], options.ids.token);
    } else if (argument == "--cut") {
      options.cut = true;
    } else if (argument == "--chunk" && hasValue) {
      options.chunk = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--into" && hasValue) {
      options.into = argv[++i];
    } else if (argument == "--names" && hasValue) {
      options.names = Split(argv[++i], '/');
    } else if (argument == "--conflict" && hasValue) {
      if (!ParseConflict(argv[++i], options)) return false;
    } else if (argument == "--stalls" && hasValue) {
      options.stalls = std::atoi(argv[++i]);
    } else if (argument == "--seed" && hasValue) {
      options.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (argument == "--all") {
      if (options.conflict) options.conflict->applyToAll = 1;
    } else if (argument.starts_with("--")) {
      return false;
    } else {
      options.paths.push_back(argument);
    }
  }
  if (options.mode == "identity") return true;
  return haveIds && haveToken && (options.listen || options.port != 0);
}

// The channel to the other side, in the role asked for; false when there is none.
bool OpenChannel(const Options& options, const std::atomic<bool>& cancel,
                 FileTransferChannel& channel) {
  if (!options.listen) {
    const Result<void> connected = channel.Connect("::1", options.port, cancel, options.key);
    Print("channel", Outcome(connected.error));
    return !connected.error;
  }
  FileTransferChannel listener;
  const Result<std::uint16_t> port = listener.Listen();
  if (port.error) {
    Print("channel", Outcome(port.error));
    return false;
  }
  Print("port", std::to_string(*port.value));
  Result<FileTransferChannel> accepted =
      listener.Accept("::1", cancel, Clock::now() + kDialogueLimit, options.key);
  Print("channel", Outcome(accepted.error));
  if (accepted.error) return false;
  channel = std::move(*accepted.value);
  return true;
}

// The next packet of the dialogue, which must be of `type` and carry the transfer's ids.
Result<FileTransferPacket> Expect(FileTransferChannel& channel, const std::atomic<bool>& cancel,
                                  const FileTransferPacket& ids, std::uint32_t type) {
  Result<FileTransferPacket> packet = channel.Receive(cancel, Clock::now() + kDialogueLimit);
  if (packet.error) return packet;
  if (packet.value->type == FileTransferType::kError && type != FileTransferType::kError) {
    return Error(packet.value->code, "peer: " + packet.value->text);
  }
  if (packet.value->type != type || packet.value->sessionId != ids.sessionId ||
      packet.value->offerId != ids.offerId || packet.value->transferId != ids.transferId) {
    return Error(ErrorCode::kProtocolViolation, "unexpected packet in the dialogue");
  }
  return packet;
}

FileTransferPacket Reply(const FileTransferPacket& ids, std::uint32_t type) {
  FileTransferPacket packet;
  packet.type = type;
  packet.sessionId = ids.sessionId;
  packet.offerId = ids.offerId;
  packet.transferId = ids.transferId;
  return packet;
}

int RunSource(const Options& options) {
  const std::atomic<bool> cancel{false};
  FileTransferSession session;
  std::vector<std::filesystem::path> sources(options.paths.begin(), options.paths.end());
  const Result<void> scanned = session.Scan(sources, options.cut, cancel);
  Print("scan", Outcome(scanned.error));
  if (scanned.error) return 0;
  Print("count", std::to_string(session.EntryCount()));
  Print("size", std::to_string(session.TotalBytes()));
  FileTransferChannel channel;
  if (!OpenChannel(options, cancel, channel)) return 0;

  Result<FileTransferPacket> open = Expect(channel, cancel, options.ids, FileTransferType::kOpen);
  if (!open.error && open.value->token != options.ids.token) {
    open = Error(ErrorCode::kProtocolViolation, "file channel token mismatch");
  }
  Print("opened", Outcome(open.error));
  if (open.error) return 0;
  FileTransferPacket ready = Reply(options.ids, FileTransferType::kReady);
  ready.endpoint = 1;
  ready.token = options.ids.token;
  ready.count = static_cast<std::uint32_t>(session.EntryCount());
  ready.size = session.TotalBytes();
  Result<void> sent = channel.Send(ready, cancel);
  if (!sent.error) sent = session.SendFiles(channel, ready, options.chunk, cancel, {}, {});
  Print("sent", Outcome(sent.error));
  if (sent.error) return 0;

  // The destination holds the source while it commits.
  for (;;) {
    const Result<FileTransferPacket> answer =
        channel.Receive(cancel, Clock::now() + kDialogueLimit);
    if (answer.error) {
      Print("ack", Outcome(answer.error));
      return 0;
    }
    const FileTransferPacket& packet = *answer.value;
    if (packet.type == FileTransferType::kHold) continue;
    if (packet.type == FileTransferType::kError) {
      Print("ack", "peer " + std::to_string(packet.code) + " " + packet.text);
      return 0;
    }
    if (packet.type != FileTransferType::kAck && packet.type != FileTransferType::kAckSkipped) {
      Print("ack", "unexpected packet");
      return 0;
    }
    Print("ack", packet.type == FileTransferType::kAck ? "FACK" : "FAK2");
    const Result<FileTransferPacket> result = session.CompleteSource(
        Reply(options.ids, FileTransferType::kResult), options.cut, cancel, packet.skipped);
    if (result.error) {
      Print("fres", Outcome(result.error));
      return 0;
    }
    const FileTransferPacket& fres = *result.value;
    Print("fres", std::to_string(fres.status) + " " + std::to_string(fres.code) + " " +
                      std::to_string(fres.resultCount) + " " + fres.text);
    const Result<void> told = channel.Send(fres, cancel);
    if (told.error) Print("told", Outcome(told.error));
    return 0;
  }
}

// Sends FHOL every two seconds from the receive's hold until the receive has returned.
class Hold {
 public:
  Hold(FileTransferChannel& channel, const FileTransferPacket& ids) : channel(channel), ids(ids) {}
  ~Hold() { Stop(); }

  Result<void> Begin() {
    thread = std::thread([this] {
      const std::atomic<bool> never{false};
      std::unique_lock lock(mutex);
      while (!stopping) {
        lock.unlock();
        channel.Send(Reply(ids, FileTransferType::kHold), never);
        lock.lock();
        stopped.wait_for(lock, kHoldInterval, [this] { return stopping; });
      }
    });
    return {};
  }

  void Stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    stopped.notify_all();
    if (thread.joinable()) thread.join();
  }

 private:
  FileTransferChannel& channel;  // Sent on by this thread only while the receive commits.
  const FileTransferPacket& ids;
  std::mutex mutex;  // Guards stopping.
  std::condition_variable stopped;
  bool stopping = false;
  std::thread thread;
};

int RunDestination(const Options& options) {
  const std::atomic<bool> cancel{false};
  FileTransferChannel channel;
  if (!OpenChannel(options, cancel, channel)) return 0;
  FileTransferPacket open = Reply(options.ids, FileTransferType::kOpen);
  open.token = options.ids.token;
  Result<void> opened = channel.Send(open, cancel);
  Result<FileTransferPacket> ready =
      opened.error ? Result<FileTransferPacket>(std::move(*opened.error))
                   : Expect(channel, cancel, options.ids, FileTransferType::kReady);
  Print("ready", Outcome(ready.error));
  if (ready.error) return 0;

  // The stalls: where (in received bytes) and for how long, in the order they come.
  std::vector<std::pair<std::uint64_t, int>> stalls;
  std::mt19937 random(options.seed);
  for (int i = 0; i < options.stalls; ++i) {
    const std::uint64_t size = std::max<std::uint64_t>(ready.value->size, 1);
    stalls.emplace_back(std::uniform_int_distribution<std::uint64_t>(0, size - 1)(random),
                        std::uniform_int_distribution<int>(1000, 3000)(random));
  }
  std::sort(stalls.begin(), stalls.end());
  std::size_t stalled = 0;
  const auto progress = [&](std::uint64_t processed, std::uint64_t) {
    for (; stalled < stalls.size() && processed >= stalls[stalled].first; ++stalled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(stalls[stalled].second));
    }
  };

  FileTransferSession session;
  Hold hold(channel, options.ids);
  FileConflictCallback conflict;
  if (options.conflict) {
    conflict = [decision = *options.conflict](
                   const FileConflictRequest&) -> Result<FileConflictDecision> { return decision; };
  }
  const Result<void> received =
      session.Receive(channel, *ready.value, options.names, options.into, kMaxChunkBytes, cancel,
                      progress, conflict, [&hold] { return hold.Begin(); });
  hold.Stop();
  if (options.stalls > 0) Print("stalled", std::to_string(stalled));
  Print("receive", Outcome(received.error));
  if (received.error) {
    Print("describe", session.Describe());
    FileTransferPacket error = Reply(options.ids, FileTransferType::kError);
    error.code = received.error->code;
    error.text = received.error->message.substr(0, kMaxStringBytes);
    channel.Send(error, cancel);
    return 0;
  }
  std::string skipped;
  for (const std::uint32_t entry : session.SkippedEntries()) {
    skipped += (skipped.empty() ? "" : ",") + std::to_string(entry);
  }
  Print("skipped", skipped);
  FileTransferPacket ack =
      Reply(options.ids, skipped.empty() ? FileTransferType::kAck : FileTransferType::kAckSkipped);
  ack.count = static_cast<std::uint32_t>(session.EntryCount());
  ack.size = session.TotalBytes();
  ack.skipped = session.SkippedEntries();
  const Result<void> acked = channel.Send(ack, cancel);
  const Result<FileTransferPacket> fres =
      acked.error ? Result<FileTransferPacket>(std::move(*acked.error))
                  : Expect(channel, cancel, options.ids, FileTransferType::kResult);
  if (fres.error) {
    Print("fres", Outcome(fres.error));
  } else {
    Print("fres", std::to_string(fres.value->status) + " " + std::to_string(fres.value->code) +
                      " " + std::to_string(fres.value->resultCount) + " " + fres.value->text);
  }
  return 0;
}

int PrintIdentity() {
  std::string error;
  if (!Network::EnsureTlsIdentity(error)) {
    Print("local", "none " + error);
    return 0;
  }
  const Sha256Digest key = *Network::TlsIdentityKeySha256();
  Print("local", Hex(key.data(), key.size()));
  return 0;
}

}  // namespace
}  // namespace Quillbay::Components::Files

int main(int argc, char** argv) {
  using namespace Quillbay::Components::Files;
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: file_transfer_driver send|receive --listen|--connect PORT --key HEX "
                 "--ids S:O:T --token HEX [--cut] [--chunk N] [--into FOLDER --names A/B "
                 "[--conflict CHOICE] [--all] [--stalls N --seed S]] [PATH...] | identity\n");
    return 2;
  }
  if (options.mode == "identity") return PrintIdentity();
  PrintIdentity();
  if (options.mode == "send") return RunSource(options);
  if (options.mode == "receive") return RunDestination(options);
  return 2;
}
