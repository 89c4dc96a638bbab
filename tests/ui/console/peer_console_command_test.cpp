/*
 * Pins down the text interface of the peer console: its start options and the commands typed while
 * it runs. Both parsers take an error string and return an optional, so every accepted input is
 * compared with the values it yields and every refused one with its exact error text. The option
 * tests go from full and minimal lines to refusals, and the usage text is checked for naming each
 * option. The command tests compare whole command objects made by small builders, then list the
 * malformed lines.
 */
#include "ui/console/peer_console_command.h"

#include <gtest/gtest.h>

namespace Quillbay::UI {
namespace {

TEST(PeerConsoleArguments, TakeTheDataFolderPortNameAndPairingMode) {
  std::string error;
  const auto full = ParsePeerConsoleArguments(
      {"--data", "/tmp/a", "--port", "15040", "--name", "Desk one", "--pairing", "refuse"}, error);
  ASSERT_TRUE(full) << error;
  EXPECT_EQ(full->dataFolder, std::filesystem::path("/tmp/a"));
  EXPECT_EQ(full->port, 15040);
  EXPECT_EQ(full->name, L"Desk one");
  EXPECT_EQ(full->pairing, PairingMode::kRefuse);
  EXPECT_FALSE(full->heartbeatTrace);

  // The flag comes first, and the next word is read as an option of its own, not as its value.
  // Giving it twice is no error.
  const auto traced =
      ParsePeerConsoleArguments({"--heartbeat-trace", "--data", "d", "--heartbeat-trace"}, error);
  ASSERT_TRUE(traced) << error;
  EXPECT_TRUE(traced->heartbeatTrace) << "a flag, anywhere, without a value";
  EXPECT_EQ(traced->dataFolder, std::filesystem::path("d"));

  // Only the first three commas separate fields and the rest is the name, so "Desk, one" keeps its
  // comma. Colons and a zone such as %2 belong to the address. Peers are kept in the order given.
  const auto peers = ParsePeerConsoleArguments(
      {"--data", "d", "--peer", "quillbay-clipboard-01,::1,15040,Desk, one", "--peer",
       "x,fe80::1%2,1,y"},
      error);
  ASSERT_TRUE(peers) << error;
  EXPECT_EQ(peers->peers,
            (std::vector<StaticPeer>{{"quillbay-clipboard-01", "::1", 15040, "Desk, one"},
                                     {"x", "fe80::1%2", 1, "y"}}));

  const auto slow = ParsePeerConsoleArguments(
      {"--data", "d", "--slow-cut", "6", "--slow-file-start", "150"}, error);
  ASSERT_TRUE(slow) << error;
  EXPECT_EQ(slow->slowCutMs, 6u);
  EXPECT_EQ(slow->slowFileStartMs, 150u);

  // The data folder is the only required option, so this shows the default of all the others.
  const auto least = ParsePeerConsoleArguments({"--data", "d"}, error);
  ASSERT_TRUE(least) << error;
  EXPECT_EQ(least->port, 0) << "any free port";
  EXPECT_EQ(least->name, L"");
  EXPECT_EQ(least->pairing, PairingMode::kAsk);
  EXPECT_TRUE(least->peers.empty()) << "discovery finds the peers";
  EXPECT_EQ(least->slowCutMs, 0u) << "Cuts at the disk's own pace";

  // The second line has an unknown option before --help, which would be refused by itself. Help
  // still wins, so it cannot depend on parsing the options before it.
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"--help"}, {"--data", "d", "--bogus", "--help"}}) {
    const auto help = ParsePeerConsoleArguments(asked, error);
    ASSERT_TRUE(help) << error;
    EXPECT_TRUE(help->help) << "--help wins over everything else, --data not needed";
  }
  EXPECT_FALSE(least->help);

  struct Refused {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Numbers have to be whole and in range: 65536 is one more than a port can be, and "12x" is
  // refused, not read as 12. A peer needs four fields, with none of them empty and a port other
  // than 0. "--verbose" alone is called unknown, not a missing --data, so the required option is
  // checked only after the words are read. The "1" after --heartbeat-trace is taken as an option
  // because the flag has no value.
  const Refused refused[] = {
      {{}, "--data DIR is required"},
      {{"--port", "1"}, "--data DIR is required"},
      {{"--data"}, "missing value for --data"},
      {{"--data", "d", "--port", "65536"}, "bad value for --port: 65536"},
      {{"--data", "d", "--port", "-1"}, "bad value for --port: -1"},
      {{"--data", "d", "--port", "12x"}, "bad value for --port: 12x"},
      {{"--data", "d", "--pairing", "maybe"}, "bad value for --pairing: maybe"},
      {{"--data", "d", "--name", ""}, "bad value for --name: "},
      {{"--data", "d", "--verbose", "1"}, "unknown option --verbose"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"--data", "d", "-h"}, "unknown option -h"},
      {{"--data", "d", "--peer", "id,::1,15040"}, "bad value for --peer: id,::1,15040"},
      {{"--data", "d", "--peer", "id,::1,0,name"}, "bad value for --peer: id,::1,0,name"},
      {{"--data", "d", "--peer", ",::1,15040,name"}, "bad value for --peer: ,::1,15040,name"},
      {{"--data", "d", "--peer", "id,::1,15040,"}, "bad value for --peer: id,::1,15040,"},
      {{"--data", "d", "--heartbeat-trace", "1"}, "unknown option 1"},
      {{"--data", "d", "--slow-cut", "60001"}, "bad value for --slow-cut: 60001"},
      {{"--data", "d", "--slow-cut", "5ms"}, "bad value for --slow-cut: 5ms"},
  };
  for (const Refused& r : refused) {
    // Cleared so that the text compared below comes from this call and not from the case before.
    error.clear();
    EXPECT_FALSE(ParsePeerConsoleArguments(r.arguments, error));
    EXPECT_EQ(error, r.error);
  }
}

TEST(PeerConsoleArguments, TheUsageNamesEveryOption) {
  const std::string usage = PeerConsoleUsage();
  for (const char* option :
       {"--data DIR", "--port N", "--name TEXT", "--pairing MODE", "--peer ID,ADDRESS,PORT,NAME",
        "--heartbeat-trace", "--slow-cut MS", "--slow-file-start MS", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // The text ends its own last line, so a caller can print it as it is.
  EXPECT_EQ(usage.back(), '\n');
}

TEST(PeerConsoleCommand, EachCommandAndItsArgument) {
  using Kind = PeerConsoleCommand::Kind;
  struct Case {
    const char* line;
    std::optional<PeerConsoleCommand> expected;
  };
  // The base of the other builders. Fields that a builder does not set keep their defaults, so a
  // parser that set an unrelated one would differ from the expected command.
  const auto plain = [](Kind kind, const char* text, bool yes) {
    PeerConsoleCommand command;
    command.kind = kind;
    command.text = text;
    command.yes = yes;
    return command;
  };
  const auto copy = [&](CopyKind kind, const char* text) {
    PeerConsoleCommand command = plain(Kind::kCopy, text, false);
    command.copyKind = kind;
    return command;
  };
  // Paths go into their own list and text stays empty. A cut is the same kind of command as a copy
  // of files, told apart only by the cut flag.
  const auto files = [&](bool cut, std::vector<std::string> paths) {
    PeerConsoleCommand command = copy(CopyKind::kFiles, "");
    command.paths = std::move(paths);
    command.cut = cut;
    return command;
  };
  // The choice is the position in replace, skip, rename, cancel, from 0 to 3, and "all" is a
  // separate flag.
  const auto choose = [&](std::uint32_t choice, bool all) {
    PeerConsoleCommand command = plain(Kind::kChoose, "", false);
    command.choice = choice;
    command.all = all;
    return command;
  };
  // Text after "copy text" is kept exactly, with its double and trailing spaces, and may be
  // missing. A file list is split at spaces instead: a "b c/d e.txt" f gives three paths. Quotes
  // group only at the start of a path, so x"y" keeps its quotes. Commands with one path or device
  // name take the rest of the line, spaces included, without quotes.
  const Case cases[] = {
      {"devices", plain(Kind::kDevices, "", false)},
      {"clipboard", plain(Kind::kClipboard, "", false)},
      {"state", plain(Kind::kState, "", false)},
      {"transfers", plain(Kind::kTransfers, "", false)},
      {"quit", plain(Kind::kQuit, "", false)},
      {"connect Desk one", plain(Kind::kConnect, "Desk one", false)},
      {"disconnect Desk", plain(Kind::kDisconnect, "Desk", false)},
      {"copy text hello  world ", copy(CopyKind::kText, "hello  world ")},
      {"copy text", copy(CopyKind::kText, "")},
      {"copy html <b>bold</b> text", copy(CopyKind::kHtml, "<b>bold</b> text")},
      {"copy rtf {\\rtf1 x}", copy(CopyKind::kRtf, "{\\rtf1 x}")},
      {"copy png /tmp/a picture.png", copy(CopyKind::kPng, "/tmp/a picture.png")},
      {"copy dib x.bmp", copy(CopyKind::kDib, "x.bmp")},
      {"pair yes", plain(Kind::kPair, "", true)},
      {"pair no", plain(Kind::kPair, "", false)},
      {"copy files /a/b.txt", files(false, {"/a/b.txt"})},
      {"cut files a  \"b c/d e.txt\" f", files(true, {"a", "b c/d e.txt", "f"})},
      {"copy files x\"y\"", files(false, {"x\"y\""})},
      {"copy files r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87",
       files(false, {"r\xC3\xA9sum\xC3\xA9", "\xE6\x96\x87"})},
      {"paste /tmp/a folder", plain(Kind::kPaste, "/tmp/a folder", false)},
      {"cancel 00112233445566778899aabbccddeeff",
       plain(Kind::kCancel, "00112233445566778899aabbccddeeff", false)},
      {"choose replace", choose(0, false)},
      {"choose skip all", choose(1, true)},
      {"choose rename", choose(2, false)},
      {"choose cancel all", choose(3, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    EXPECT_EQ(ParsePeerConsoleCommand(c.line, error), c.expected);
    // An accepted command must leave the error untouched, so a caller never sees a message with a
    // valid result.
    EXPECT_TRUE(error.empty()) << error;
  }
}

// A command that cannot run says why: what it lacks, or that it is not a command.
TEST(PeerConsoleCommand, AMalformedCommandSaysWhatItLacks) {
  // An unclosed quote or an empty quoted path refuses the whole list, even after a valid path.
  // Words are case-sensitive, so "Devices" and "choose Skip" fail. A command without arguments is
  // unknown once more words follow, and the error then repeats the whole line.
  const std::pair<const char*, const char*> cases[] = {
      {"connect", "connect needs a device name"},
      {"disconnect", "disconnect needs a device name"},
      {"pair maybe", "pair needs yes or no"},
      {"pair", "pair needs yes or no"},
      {"copy png", "copy needs text|html|rtf TEXT, png|dib FILE or files PATH..."},
      {"copy dib", "copy needs text|html|rtf TEXT, png|dib FILE or files PATH..."},
      {"copy jpeg x.jpg", "copy needs text|html|rtf TEXT, png|dib FILE or files PATH..."},
      {"copy", "copy needs text|html|rtf TEXT, png|dib FILE or files PATH..."},
      {"copy files", "copy files needs PATH..."},
      {"copy files   ", "copy files needs PATH..."},
      {"cut files \"a b", "cut files needs PATH..."},
      {"copy files a \"\"", "copy files needs PATH..."},
      {"cut text x", "cut needs files PATH..."},
      {"cut", "cut needs files PATH..."},
      {"paste", "paste needs a folder"},
      {"cancel", "cancel needs a transfer id"},
      {"choose", "choose needs replace|skip|rename|cancel [all]"},
      {"choose keep", "choose needs replace|skip|rename|cancel [all]"},
      {"choose skip always", "choose needs replace|skip|rename|cancel [all]"},
      {"choose Skip", "choose needs replace|skip|rename|cancel [all]"},
      {"clipboard now", "unknown command clipboard now"},
      {"devices now", "unknown command devices now"},
      {"transfers all", "unknown command transfers all"},
      {"", "unknown command "},
      {"Devices", "unknown command Devices"},
  };
  for (const auto& [line, why] : cases) {
    SCOPED_TRACE(line);
    std::string error;
    EXPECT_FALSE(ParsePeerConsoleCommand(line, error));
    EXPECT_EQ(error, why);
  }
}

}  // namespace
}  // namespace Quillbay::UI
