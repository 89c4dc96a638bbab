#include "ui/console/peer_console_command.h"

#include <charconv>

#include "network/base/text_encoding.h"

namespace Quillbay::UI {
namespace {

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

// The word before the first space, and what follows that space.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

std::optional<PeerConsoleArguments> ParsePeerConsoleArguments(
    const std::vector<std::string>& arguments, std::string& error) {
  PeerConsoleArguments parsed;
  bool haveData = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& key = arguments[i];
    if (key == "--heartbeat-trace") {
      parsed.heartbeatTrace = true;
      continue;
    }
    if (i + 1 >= arguments.size()) {
      error = "missing value for " + key;
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    if (key == "--data" && !value.empty()) {
      parsed.dataFolder = std::filesystem::path(value);
      haveData = true;
    } else if (key == "--port" && ParsePort(value)) {
      parsed.port = *ParsePort(value);
    } else if (key == "--name" && !Utf8ToWide(value).empty()) {
      parsed.name = Utf8ToWide(value);
    } else if (key == "--pairing" && ParsePairingMode(value)) {
      parsed.pairing = *ParsePairingMode(value);
    } else {
      error = "bad argument " + key + " " + value;
      return std::nullopt;
    }
  }
  if (!haveData) {
    error = "--data DIR is required";
    return std::nullopt;
  }
  return parsed;
}

std::optional<PeerConsoleCommand> ParsePeerConsoleCommand(std::string_view line,
                                                          std::string& error) {
  using Kind = PeerConsoleCommand::Kind;
  const auto [word, rest] = SplitWord(line);
  if (word == "devices" && rest.empty()) return PeerConsoleCommand{Kind::kDevices, {}, false};
  if (word == "state" && rest.empty()) return PeerConsoleCommand{Kind::kState, {}, false};
  if (word == "quit" && rest.empty()) return PeerConsoleCommand{Kind::kQuit, {}, false};
  if ((word == "connect" || word == "disconnect") && !rest.empty()) {
    return PeerConsoleCommand{word == "connect" ? Kind::kConnect : Kind::kDisconnect,
                              std::string(rest), false};
  }
  if (word == "pair" && (rest == "yes" || rest == "no")) {
    return PeerConsoleCommand{Kind::kPair, {}, rest == "yes"};
  }
  if (word == "copy") {
    const auto [kind, text] = SplitWord(rest);
    if (kind == "text") return PeerConsoleCommand{Kind::kCopyText, std::string(text), false};
  }
  error = "unknown command " + std::string(line);
  return std::nullopt;
}

}  // namespace Quillbay::UI
