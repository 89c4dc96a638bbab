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

  const std::vector<std::vector<std::string>> refused = {
      {},
      {"--port", "1"},
      {"--data"},
      {"--data", "d", "--port", "65536"},
      {"--data", "d", "--port", "-1"},
      {"--data", "d", "--port", "12x"},
      {"--data", "d", "--pairing", "maybe"},
      {"--data", "d", "--name", ""},
      {"--data", "d", "--verbose", "1"},
      {"--data", "d", "--peer", "id,::1,15040"},
      {"--data", "d", "--peer", "id,::1,0,name"},
      {"--data", "d", "--peer", ",::1,15040,name"},
      {"--data", "d", "--peer", "id,::1,15040,"},
      {"--data", "d", "--heartbeat-trace", "1"},
  };
  for (const auto& arguments : refused) {
    error.clear();
    EXPECT_FALSE(ParsePeerConsoleArguments(arguments, error));
    EXPECT_FALSE(error.empty());
  }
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
      {"transfers all", std::nullopt},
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
      {"connect", std::nullopt},
      {"pair maybe", std::nullopt},
      {"copy png", std::nullopt},
      {"copy dib", std::nullopt},
      {"copy jpeg x.jpg", std::nullopt},
      {"clipboard now", std::nullopt},
      {"devices now", std::nullopt},
      {"", std::nullopt},
      {"Devices", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    EXPECT_EQ(ParsePeerConsoleCommand(c.line, error), c.expected);
    EXPECT_EQ(error.empty(), c.expected.has_value());
  }
}

}  // namespace
}  // namespace Quillbay::UI
