/*
 * Turns two kinds of text into plain values: the program's argument list into a
 * PeerConsoleArguments, and one input line into a PeerConsoleCommand. The small parsers in the
 * unnamed namespace return nothing for text they cannot take, and the two public parsers turn that
 * into a reason in `error`. A command line is cut at its first space, the first word picks the
 * branch, and that branch decides how the rest is read. No state is kept between calls, and
 * nothing is opened, connected or copied here.
 */
#include "ui/console/peer_console_command.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

// Takes decimal digits only, over the whole text: from_chars accepts no blank and, for an unsigned
// type, no sign. "80x" fails because `end` stops before the x, "70000" fails the range check, and
// a number too large for `unsigned` fails through `status`. 0 passes, so a caller that needs a
// real port must check for it.
std::optional<std::uint16_t> ParsePort(const std::string& text) {
  unsigned value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<PairingMode> ParsePairingMode(const std::string& text) {
  if (text == "accept") return PairingMode::kAccept;
  if (text == "refuse") return PairingMode::kRefuse;
  if (text == "ask") return PairingMode::kAsk;
  return std::nullopt;
}

std::optional<CopyKind> ParseCopyKind(std::string_view word) {
  if (word == "text") return CopyKind::kText;
  if (word == "html") return CopyKind::kHtml;
  if (word == "rtf") return CopyKind::kRtf;
  if (word == "png") return CopyKind::kPng;
  if (word == "dib") return CopyKind::kDib;
  if (word == "files") return CopyKind::kFiles;
  return std::nullopt;
}

// "ID,ADDRESS,PORT,NAME"; the name is the rest and may hold commas.
std::optional<StaticPeer> ParseStaticPeer(const std::string& text) {
  StaticPeer peer;
  std::size_t from = 0;
  std::string fields[3];
  // Each of the three fields must end in a comma. "a,::1,4000,Bob, Jr" gives "a", "::1" and
  // "4000", and leaves `from` at the B.
  for (std::string& field : fields) {
    const std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) return std::nullopt;
    field = text.substr(from, comma - from);
    from = comma + 1;
  }
  const std::optional<std::uint16_t> port = ParsePort(fields[2]);
  // `from` is at most text.size(), where substr still gives an empty string, so a text ending in
  // the third comma is refused below and does not throw.
  peer.name = text.substr(from);
  // Port 0 is refused here though --port takes it: it means "any free port" for listening, but a
  // peer to connect to needs a definite one. The address is only checked for being present.
  if (fields[0].empty() || fields[1].empty() || !port || *port == 0 || peer.name.empty()) {
    return std::nullopt;
  }
  peer.id = fields[0];
  peer.address = fields[1];
  peer.port = *port;
  return peer;
}

// The paths of "copy files" and "cut files": words apart by spaces, a word in double quotes
// taken whole, spaces included. None for an unclosed quote or an empty path.
std::optional<std::vector<std::string>> SplitPaths(std::string_view text) {
  std::vector<std::string> paths;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    if (text[at] == '"') {
      // A quote counts only where a word starts, so a"b c gives the two words a"b and c. There is
      // no escape for a quote inside quotes.
      const std::size_t close = text.find('"', at + 1);
      if (close == std::string_view::npos || close == at + 1) return std::nullopt;
      paths.emplace_back(text.substr(at + 1, close - at - 1));
      at = close + 1;
      continue;
    }
    // Without a further space, find gives npos, and min turns that into the end of the text.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    paths.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return paths;
}

std::optional<std::uint32_t> ParseChoice(std::string_view word) {
  // The position in this list is the number returned, so the order must stay that of the choice
  // values given at PeerConsoleCommand::choice.
  const std::string_view choices[] = {"replace", "skip", "rename", "cancel"};
  for (std::uint32_t i = 0; i < std::size(choices); ++i) {
    if (word == choices[i]) return i;
  }
  return std::nullopt;
}

// The word before the first space, and what follows that space.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view line) {
  // Only one space is dropped. Further ones stay at the front of the second part, so "connect
  // Bob" with two spaces asks for " Bob". Both parts are views into `line` and live no longer than
  // its characters.
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

// Reads options from left to right and stops at the first bad one, dropping what was parsed so
// far. A repeated option overwrites its earlier value, except --peer, which adds to the list.
std::optional<PeerConsoleArguments> ParsePeerConsoleArguments(
    const std::vector<std::string>& arguments, std::string& error) {
  PeerConsoleArguments parsed;
  // Searched for before the loop, so that help is given even beside an unknown option or without
  // --data.
  if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
    parsed.help = true;
    return parsed;
  }
  const std::string valued[] = {"--data", "--port", "--name", "--pairing", "--peer"};
  bool haveData = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& key = arguments[i];
    if (key == "--heartbeat-trace") {
      parsed.heartbeatTrace = true;
      continue;
    }
    // Checked before the value is looked for, so an unknown option in last place is reported as
    // unknown and not as lacking a value.
    if (std::find(std::begin(valued), std::end(valued), key) == std::end(valued)) {
      error = "unknown option " + key;
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      error = "missing value for " + key;
      return std::nullopt;
    }
    // Stepping `i` here keeps the value from being read as an option. It may itself look like one:
    // "--name --port" sets the name to "--port".
    const std::string& value = arguments[++i];
    // Each branch tests the option and its value together, so a known option with a bad value
    // falls through to the last else. The parsers' results are tested for presence, not for their
    // number, which lets port 0 through.
    if (key == "--data" && !value.empty()) {
      // The arguments are UTF-8 on both builds; a narrow path would be read in the ANSI code
      // page on Windows.
      parsed.dataFolder = std::filesystem::path(std::u8string(value.begin(), value.end()));
      haveData = true;
    } else if (key == "--port" && ParsePort(value)) {
      parsed.port = *ParsePort(value);
    } else if (key == "--name" && !Utf8ToWide(value).empty()) {
      parsed.name = Utf8ToWide(value);
    } else if (key == "--pairing" && ParsePairingMode(value)) {
      parsed.pairing = *ParsePairingMode(value);
    } else if (key == "--peer" && ParseStaticPeer(value)) {
      parsed.peers.push_back(*ParseStaticPeer(value));
    } else {
      error = "bad value for " + key + ": " + value;
      return std::nullopt;
    }
  }
  if (!haveData) {
    error = "--data DIR is required";
    return std::nullopt;
  }
  return parsed;
}

std::string PeerConsoleUsage() {
  return "usage: quillbay-peer --data DIR [--port N] [--name TEXT] [--pairing accept|refuse|ask]\n"
         "                     [--peer ID,ADDRESS,PORT,NAME]... [--heartbeat-trace]\n"
         "       quillbay-peer --help\n"
         "  --data DIR          the folder of the settings, pairings and logs; on the host\n"
         "                      build also of the TLS identity and the device id\n"
         "  --port N            the peer port; 0 (the default) takes any free port\n"
         "  --name TEXT         the name peers show; the computer name when absent\n"
         "  --pairing MODE      answer a first pairing with yes (accept), no (refuse), or ask\n"
         "                      and wait for a \"pair yes|no\" line (ask, the default)\n"
         "  --peer ID,ADDRESS,PORT,NAME\n"
         "                      list this peer as discovery would, and keep discovery off\n"
         "  --heartbeat-trace   a line for every PING and PONG sent and received in time\n"
         "  --help              print this and exit\n"
         "commands: devices | connect NAME | disconnect NAME | state | transfers |\n"
         "          pair yes|no | copy text|html|rtf TEXT | copy png|dib FILE | clipboard |\n"
         "          copy files PATH... | cut files PATH... | paste DIR | cancel ID |\n"
         "          choose replace|skip|rename|cancel [all] | quit\n";
}

std::optional<PeerConsoleCommand> ParsePeerConsoleCommand(std::string_view line,
                                                          std::string& error) {
  using Kind = PeerConsoleCommand::Kind;
  const auto [word, rest] = SplitWord(line);
  PeerConsoleCommand command;
  // Commands without an operand match only when nothing follows: "quit now" ends as an unknown
  // command, while "quit" with one trailing space still matches.
  if (rest.empty()) {
    const std::pair<std::string_view, Kind> alone[] = {{"devices", Kind::kDevices},
                                                       {"clipboard", Kind::kClipboard},
                                                       {"state", Kind::kState},
                                                       {"transfers", Kind::kTransfers},
                                                       {"quit", Kind::kQuit}};
    for (const auto& [name, kind] : alone) {
      if (word == name) {
        command.kind = kind;
        return command;
      }
    }
  }
  if (word == "connect" || word == "disconnect") {
    if (rest.empty()) {
      error = std::string(word) + " needs a device name";
      return std::nullopt;
    }
    command.kind = word == "connect" ? Kind::kConnect : Kind::kDisconnect;
    command.text = rest;
    return command;
  }
  if (word == "pair") {
    if (rest != "yes" && rest != "no") {
      error = "pair needs yes or no";
      return std::nullopt;
    }
    command.kind = Kind::kPair;
    command.yes = rest == "yes";
    return command;
  }
  if (word == "copy" || word == "cut") {
    const auto [kind, text] = SplitWord(rest);
    const std::optional<CopyKind> copyKind = ParseCopyKind(kind);
    // An unknown kind is an empty optional, which equals no CopyKind, so this comparison and those
    // for `isFile` need no check first.
    if (copyKind == CopyKind::kFiles) {
      std::optional<std::vector<std::string>> paths = SplitPaths(text);
      // An unclosed quote gives no list and "copy files" alone gives an empty one. Both get the
      // same error.
      if (!paths || paths->empty()) {
        error = std::string(word) + " files needs PATH...";
        return std::nullopt;
      }
      command.kind = Kind::kCopy;
      command.copyKind = CopyKind::kFiles;
      command.paths = std::move(*paths);
      command.cut = word == "cut";
      return command;
    }
    if (word == "cut") {
      error = "cut needs files PATH...";
      return std::nullopt;
    }
    // Only the image kinds need an operand, since theirs names a file. "copy text" alone is valid
    // and carries an empty text.
    const bool isFile = copyKind == CopyKind::kPng || copyKind == CopyKind::kDib;
    if (!copyKind || (isFile && text.empty())) {
      error = "copy needs text|html|rtf TEXT, png|dib FILE or files PATH...";
      return std::nullopt;
    }
    command.kind = Kind::kCopy;
    command.copyKind = *copyKind;
    command.text = text;
    return command;
  }
  if (word == "paste" || word == "cancel") {
    if (rest.empty()) {
      error = word == "paste" ? "paste needs a folder" : "cancel needs a transfer id";
      return std::nullopt;
    }
    command.kind = word == "paste" ? Kind::kPaste : Kind::kCancel;
    command.text = rest;
    return command;
  }
  if (word == "choose") {
    const auto [choice, all] = SplitWord(rest);
    const std::optional<std::uint32_t> parsed = ParseChoice(choice);
    // Anything after the choice other than exactly "all" is refused. "choose skip all" gives
    // choice 1 with `all` set.
    if (!parsed || (!all.empty() && all != "all")) {
      error = "choose needs replace|skip|rename|cancel [all]";
      return std::nullopt;
    }
    command.kind = Kind::kChoose;
    command.choice = *parsed;
    command.all = all == "all";
    return command;
  }
  // Reached when no branch above took the word, which includes an empty line.
  error = "unknown command " + std::string(line);
  return std::nullopt;
}

}  // namespace Quillbay::UI
