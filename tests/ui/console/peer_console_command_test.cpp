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

  const auto least = ParsePeerConsoleArguments({"--data", "d"}, error);
  ASSERT_TRUE(least) << error;
  EXPECT_EQ(least->port, 0) << "any free port";
  EXPECT_EQ(least->name, L"");
  EXPECT_EQ(least->pairing, PairingMode::kAsk);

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
  const Case cases[] = {
      {"devices", PeerConsoleCommand{Kind::kDevices, "", false}},
      {"state", PeerConsoleCommand{Kind::kState, "", false}},
      {"quit", PeerConsoleCommand{Kind::kQuit, "", false}},
      {"connect Desk one", PeerConsoleCommand{Kind::kConnect, "Desk one", false}},
      {"disconnect Desk", PeerConsoleCommand{Kind::kDisconnect, "Desk", false}},
      {"copy text hello  world ", PeerConsoleCommand{Kind::kCopyText, "hello  world ", false}},
      {"copy text", PeerConsoleCommand{Kind::kCopyText, "", false}},
      {"pair yes", PeerConsoleCommand{Kind::kPair, "", true}},
      {"pair no", PeerConsoleCommand{Kind::kPair, "", false}},
      {"connect", std::nullopt},
      {"pair maybe", std::nullopt},
      {"copy png x", std::nullopt},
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
