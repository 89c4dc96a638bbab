#pragma once
// The peer console's command line and the commands it reads, one a line, on standard input.
// Pure parsing; see peer_console.h for what each does.
//
//   quillbay-peer --data DIR [--port N] [--name TEXT] [--pairing accept|refuse|ask]
//                 [--peer ID,ADDRESS,PORT,NAME]... [--heartbeat-trace] [--slow-cut MS]
//                 [--slow-file-start MS]
//                 | --help
//
//   devices | connect NAME | disconnect NAME | copy text|html|rtf TEXT | copy png|dib FILE |
//   copy files PATH... | cut files PATH... | paste DIR | clipboard | state | transfers |
//   cancel ID | choose replace|skip|rename|cancel [all] | pair yes|no | quit
//
// A PATH holds no space unless it is written in double quotes ("a b/c.txt").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quillbay::UI {

enum class PairingMode {
  kAccept,
  kRefuse,
  kAsk,  // Print the request and wait for a "pair yes|no" line.
};

// A peer the console lists as discovery would, reachable at ADDRESS (no interface scope).
struct StaticPeer {
  std::string id;
  std::string address;
  std::uint16_t port = 0;
  std::string name;  // UTF-8, the rest of the argument.

  bool operator==(const StaticPeer&) const = default;
};

struct PeerConsoleArguments {
  // Stands in for the user's application-data folder and registry: identity, device id,
  // settings, pairings and logs.
  std::filesystem::path dataFolder;
  std::uint16_t port = 0;  // 0: any free port.
  std::wstring name;       // Empty: the computer name.
  PairingMode pairing = PairingMode::kAsk;
  // With any, discovery stays off and these are the devices found: for links where discovery
  // or the interface scoping of its addresses cannot work (Wine refuses IPV6_UNICAST_IF).
  std::vector<StaticPeer> peers;
  bool heartbeatTrace = false;  // A line for every PING and PONG sent and received.
  // For tests of a slow disk: each file a Cut reads again before deleting it takes this many
  // milliseconds longer.
  std::uint32_t slowCutMs = 0;
  // For tests of a loaded computer: each session's file-transfer manager starts this many
  // milliseconds later.
  std::uint32_t slowFileStartMs = 0;
  bool help = false;  // --help: print the usage and run nothing.

  bool operator==(const PeerConsoleArguments&) const = default;
};

// The arguments after the program name; none, with the reason in `error`, when one is
// unknown ("unknown option X"), lacks its value or has a bad one, or when --data is missing.
// With --help anywhere, only `help` counts.
std::optional<PeerConsoleArguments> ParsePeerConsoleArguments(
    const std::vector<std::string>& arguments, std::string& error);

// The usage text, every option with what it does; lines end in "\n".
std::string PeerConsoleUsage();

// What a copy command puts on the clipboard: a text (with a plain-text companion for HTML and
// RTF), an image file, or a list of files and folders.
enum class CopyKind { kText, kHtml, kRtf, kPng, kDib, kFiles };

struct PeerConsoleCommand {
  enum class Kind {
    kDevices,
    kConnect,
    kDisconnect,
    kCopy,
    kClipboard,
    kState,
    kTransfers,
    kPair,
    kQuit,
    kPaste,   // The clipboard's files into the folder `text`.
    kCancel,  // The transfer whose id is `text`.
    kChoose,  // The answer to the open conflict question.
  };
  Kind kind = Kind::kDevices;
  // The device name of connect and disconnect, the text or file of copy: the rest of the
  // line, spaces included.
  std::string text;
  bool yes = false;                     // pair.
  CopyKind copyKind = CopyKind::kText;  // copy.
  std::vector<std::string> paths;       // copy files, cut files: in the order given.
  bool cut = false;                     // cut files.
  // choose: a Components::Files::ConflictChoice (0 replace, 1 skip, 2 rename, 3 cancel), and
  // whether it answers the transfer's remaining clashes too.
  std::uint32_t choice = 0;
  bool all = false;

  bool operator==(const PeerConsoleCommand&) const = default;
};

// None, with the reason in `error`: "unknown command LINE", or what a known command lacks
// ("connect needs a device name").
std::optional<PeerConsoleCommand> ParsePeerConsoleCommand(std::string_view line,
                                                          std::string& error);

}  // namespace Quillbay::UI
