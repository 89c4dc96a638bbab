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

  const auto traced =
      ParsePeerConsoleArguments({"--heartbeat-trace", "--data", "d", "--heartbeat-trace"}, error);
  ASSERT_TRUE(traced) << error;
  EXPECT_TRUE(traced->heartbeatTrace) << "a flag, anywhere, without a value";
  EXPECT_EQ(traced->dataFolder, std::filesystem::path("d"));

  const auto peers = ParsePeerConsoleArguments(
      {"--data", "d", "--peer", "quillbay-clipboard-01,::1,15040,Desk, one", "--peer",
       "x,fe80::1%2,1,y"},
      error);
  ASSERT_TRUE(peers) << error;
  EXPECT_EQ(peers->peers,
            (std::vector<StaticPeer>{{"quillbay-clipboard-01", "::1", 15040, "Desk, one"},
                                     {"x", "fe80::1%2", 1, "y"}}));

  const auto least = ParsePeerConsoleArguments({"--data", "d"}, error);
  ASSERT_TRUE(least) << error;
  EXPECT_EQ(least->port, 0) << "any free port";
  EXPECT_EQ(least->name, L"");
  EXPECT_EQ(least->pairing, PairingMode::kAsk);
  EXPECT_TRUE(least->peers.empty()) << "discovery finds the peers";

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
  };
  for (const Refused& r : refused) {
    error.clear();
    EXPECT_FALSE(ParsePeerConsoleArguments(r.arguments, error));
    EXPECT_EQ(error, r.error);
  }
}

TEST(PeerConsoleArguments, TheUsageNamesEveryOption) {
  const std::string usage = PeerConsoleUsage();
  for (const char* option : {"--data DIR", "--port N", "--name TEXT", "--pairing MODE",
                             "--peer ID,ADDRESS,PORT,NAME", "--heartbeat-trace", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(usage.back(), '\n');
}

TEST(PeerConsoleCommand, EachCommandAndItsArgument) {
  using Kind = PeerConsoleCommand::Kind;
  struct Case {
    const char* line;
    std::optional<PeerConsoleCommand> expected;
  };
  const auto copy = [](CopyKind kind, const char* text) {
    return PeerConsoleCommand{Kind::kCopy, text, false, kind};
  };
  const Case cases[] = {
      {"devices", PeerConsoleCommand{Kind::kDevices, "", false}},
      {"clipboard", PeerConsoleCommand{Kind::kClipboard, "", false}},
      {"state", PeerConsoleCommand{Kind::kState, "", false}},
      {"transfers", PeerConsoleCommand{Kind::kTransfers, "", false}},
      {"quit", PeerConsoleCommand{Kind::kQuit, "", false}},
      {"connect Desk one", PeerConsoleCommand{Kind::kConnect, "Desk one", false}},
      {"disconnect Desk", PeerConsoleCommand{Kind::kDisconnect, "Desk", false}},
      {"copy text hello  world ", copy(CopyKind::kText, "hello  world ")},
      {"copy text", copy(CopyKind::kText, "")},
      {"copy html <b>bold</b> text", copy(CopyKind::kHtml, "<b>bold</b> text")},
      {"copy rtf {\\rtf1 x}", copy(CopyKind::kRtf, "{\\rtf1 x}")},
      {"copy png /tmp/a picture.png", copy(CopyKind::kPng, "/tmp/a picture.png")},
      {"copy dib x.bmp", copy(CopyKind::kDib, "x.bmp")},
      {"pair yes", PeerConsoleCommand{Kind::kPair, "", true}},
      {"pair no", PeerConsoleCommand{Kind::kPair, "", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    EXPECT_EQ(ParsePeerConsoleCommand(c.line, error), c.expected);
    EXPECT_TRUE(error.empty()) << error;
  }
}

// A command that cannot run says why: what it lacks, or that it is not a command.
TEST(PeerConsoleCommand, AMalformedCommandSaysWhatItLacks) {
  const std::pair<const char*, const char*> cases[] = {
      {"connect", "connect needs a device name"},
      {"disconnect", "disconnect needs a device name"},
      {"pair maybe", "pair needs yes or no"},
      {"pair", "pair needs yes or no"},
      {"copy png", "copy needs text|html|rtf TEXT or png|dib FILE"},
      {"copy dib", "copy needs text|html|rtf TEXT or png|dib FILE"},
      {"copy jpeg x.jpg", "copy needs text|html|rtf TEXT or png|dib FILE"},
      {"copy", "copy needs text|html|rtf TEXT or png|dib FILE"},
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
