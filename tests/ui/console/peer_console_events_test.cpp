#include "ui/console/peer_console_events.h"

#include <gtest/gtest.h>

#include "network/framing/four_cc.h"

namespace Quillbay::UI {
namespace {

TEST(PeerConsoleEvents, OneLineEachInTheirFixedForm) {
  Components::PeerDevice device{
      "quillbay-clipboard-01", L"Desk", "fe80::1%3", "eth0", 15040, true, false, 0};
  Components::PeerDevice connected = device;
  connected.connected = true;
  connected.session = 12;
  const std::pair<std::string, std::string> cases[] = {
      {ReadyLine(15040, "quillbay-clipboard-01"), "ready port=15040 id=quillbay-clipboard-01"},
      {StateLine(Components::ConnectionState::kConnected, L"Connected to 2 devices"),
       "state 3 Connected to 2 devices"},
      {DevicesChangedLine(), "devices changed"},
      {PairingLine(L"Desk", L"004 207", true),
       "pairing device=Desk code=004 207 identityChanged=YES"},
      {PairingLine(L"Desk", L"123 456", false),
       "pairing device=Desk code=123 456 identityChanged=NO"},
      {ReceivedLine(1, 5, L"Desk"), "received kind=1 bytes=5 from=Desk"},
      {DeviceLine(device),
       "device quillbay-clipboard-01 name=Desk available=1 connected=0 session=0"},
      {DeviceLine(connected),
       "device quillbay-clipboard-01 name=Desk available=1 connected=1 session=12"},
      {DevicesEndLine(), "end"},
      {ErrorLine("no device X"), "error no device X"},
      {HeartbeatLine({3, Network::FourCC("PING"), true, 17,
                      std::chrono::steady_clock::time_point(std::chrono::microseconds(5'250'999))}),
       "heartbeat sent PING session=3 id=17 at=5250"},
      {HeartbeatLine({1, Network::FourCC("PONG"), false, 4294967295u, {}}),
       "heartbeat received PONG session=1 id=4294967295 at=0"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
}

TEST(PeerConsoleEvents, APeersNameCannotBreakALine) {
  EXPECT_EQ(ReceivedLine(1, 2, std::wstring(L"Be\r\nta\0!", 8)),
            "received kind=1 bytes=2 from=Be\\r\\nta\\0!");
  EXPECT_EQ(PairingLine(L"\u00e9t\u00e9", L"000 000", false),
            "pairing device=\xC3\xA9t\xC3\xA9 code=000 000 identityChanged=NO")
      << "UTF-8";
}

}  // namespace
}  // namespace Quillbay::UI
