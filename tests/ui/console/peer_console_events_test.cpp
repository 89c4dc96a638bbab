/*
 * Pins down the exact lines the peer console prints for a program or person that reads them. Each
 * test pairs the result of a formatting function with its full expected text, because a reader
 * depends on field names, order and spacing. One event has to stay one line, so line breaks and
 * control characters in names, texts and details are expected as visible escapes, while other
 * characters come out as UTF-8. The cases cover connection events, file transfers, the clipboard's
 * content and hostile device names.
 */
#include "ui/console/peer_console_events.h"

#include <gtest/gtest.h>

#include "network/framing/four_cc.h"

namespace Quillbay::UI {
namespace {

TEST(PeerConsoleEvents, OneLineEachInTheirFixedForm) {
  Components::PeerDevice device{
      "quillbay-clipboard-01", L"Desk", "fe80::1%3", "eth0", 15040, true, false, 0};
  // Differs from the first device only in connection and session, so the two device lines show
  // that those fields alone change. An unconnected device prints session=0.
  Components::PeerDevice connected = device;
  connected.connected = true;
  connected.session = 12;
  // Numbers stand for states, and flags print as 1 and 0 except in the pairing line, which says
  // YES or NO. A line break inside a text becomes a backslash and n. The heartbeat time is in
  // whole milliseconds, rounded down: 5,250,999 microseconds gives at=5250. An id of 4294967295
  // shows that all 32 bits print unsigned.
  const std::pair<std::string, std::string> cases[] = {
      {ReadyLine(15040, "quillbay-clipboard-01"), "ready port=15040 id=quillbay-clipboard-01"},
      {StateLine(Components::ConnectionState::kConnected, L"Connected to 2 devices"),
       "state 3 Connected to 2 devices"},
      {DevicesChangedLine(), "devices changed"},
      {TransfersLine(L"Desk: File transfer: ready | Laptop: Sending a\nb.txt: 1 / 2 MiB"),
       "transfers Desk: File transfer: ready | Laptop: Sending a\\nb.txt: 1 / 2 MiB"},
      {PairingLine(L"Desk", L"004 207", true),
       "pairing device=Desk code=004 207 identityChanged=YES"},
      {PairingLine(L"Desk", L"123 456", false),
       "pairing device=Desk code=123 456 identityChanged=NO"},
      {PairingWithdrawnLine(L"Desk"), "pairing withdrawn device=Desk"},
      {NotifyLine(0, L"Desk"), "notify text from=Desk"},
      {NotifyLine(1, L"another device"), "notify image from=another device"},
      {NotifyLine(2, L"Desk"), "notify files from=Desk"},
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

TEST(PeerConsoleEvents, FileTransferLinesNameTheOfferTheRowAndTheQuestion) {
  // The base row, from which the next two are copied, so that each expected line differs only in
  // what was changed. The byte counts are 1 MiB of 200 MiB and print as plain bytes.
  Features::TransferStatus row;
  row.transferId = "00112233445566778899aabbccddeeff";
  row.sending = false;
  row.phase = Features::TransferPhase::kTransferring;
  row.transferredBytes = 1048576;
  row.totalBytes = 209715200;
  // A cut being sent has a last phase of its own, whose text speaks of finishing the move.
  Features::TransferStatus sent = row;
  sent.sending = true;
  sent.cut = true;
  sent.phase = Features::TransferPhase::kFinishing;
  Features::TransferStatus failed = row;
  failed.phase = Features::TransferPhase::kFailed;
  // A detail takes the place of the phase's standard text in the line, and its line break is
  // escaped like that of a name.
  failed.detail = L"ACK timeout;\nsource retained";
  // The path holds a space and is printed without quotes, so a reader has to find its end at "
  // replaceAllowed=".
  Components::Files::FileConflictRequest question{"7", row.transferId, L"/d/a b/r\u00e9port.txt",
                                                  true};
  Components::Files::FileConflictRequest folder{"8", row.transferId, L"/d/x", false};
  const std::pair<std::string, std::string> cases[] = {
      {OfferLine(L"Desk", 3, false), "offer from=Desk files=3 cut=0"},
      {OfferLine(L"De\nsk", 1, true), "offer from=De\\nsk files=1 cut=1"},
      {TransferRowLine(row),
       "transfer id=00112233445566778899aabbccddeeff dir=receive phase=3 bytes=1048576/209715200 "
       "text=Receiving files\u2026"},
      {TransferRowLine(sent),
       "transfer id=00112233445566778899aabbccddeeff dir=send phase=6 bytes=1048576/209715200 "
       "text=Confirming and finishing the move\u2026"},
      {TransferRowLine(failed),
       "transfer id=00112233445566778899aabbccddeeff dir=receive phase=10 bytes=1048576/209715200 "
       "text=ACK timeout;\\nsource retained"},
      {ConflictLine(question), "conflict request=7 path=/d/a b/r\xC3\xA9port.txt replaceAllowed=1"},
      {ConflictLine(folder), "conflict request=8 path=/d/x replaceAllowed=0"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
}

TEST(PeerConsoleEvents, TheClipboardLineNamesTheItemByKindSizeAndDigest) {
  using Payload = Components::ClipboardPacket::Payload;
  using Kind = Components::ClipboardPacket::Kind;
  // Payloads hold raw bytes without a closing zero, so "abc" counts as 3.
  const auto bytes = [](const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  // Digests from `printf %s abc | sha256sum` and of nothing.
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  // An empty clipboard still gives a complete line, with kind 0, no bytes and the digest of no
  // data, so a reader needs no special form for it.
  EXPECT_EQ(ClipboardLine(std::nullopt, std::nullopt), "clipboard kind=0 bytes=0 sha256=" + empty);
  EXPECT_EQ(ClipboardLine(Payload{Kind::kText, bytes("abc"), 0, 0}, std::nullopt),
            "clipboard kind=1 bytes=3 sha256=" + abc + " text=abc");
  // The part before it is 96 characters long: 32 for "clipboard kind=1 bytes=5 sha256=" and 64 for
  // the digest. The cut leaves the text field, where the line break counts as one byte in the size
  // but prints as two characters.
  EXPECT_EQ(ClipboardLine(Payload{Kind::kText, bytes("a b\nc"), 0, 0}, std::nullopt).substr(96),
            " text=a b\\nc")
      << "the rest of the line, one line";
  // Only the text kind shows its content; the same three bytes as a picture give the digest alone.
  EXPECT_EQ(ClipboardLine(Payload{Kind::kPng, bytes("abc"), 0, 0}, std::nullopt),
            "clipboard kind=5 bytes=3 sha256=" + abc);
  // The second payload is the plain text that goes with formatted content. It adds its own size
  // and digest, but not its text.
  EXPECT_EQ(ClipboardLine(Payload{Kind::kHtml, bytes(""), 0, 0},
                          Payload{Kind::kText, bytes("abc"), 0, 0}),
            "clipboard kind=4 bytes=0 sha256=" + empty + " plainBytes=3 plainSha256=" + abc);
}

TEST(PeerConsoleEvents, APeersNameCannotBreakALine) {
  // The last two values do not appear in the expected line, which names only kind, size, digest
  // and sender.
  const Components::ClipboardPacket::Payload item{
      Components::ClipboardPacket::Kind::kPng, {'a', 'b', 'c'}, 4, 9};
  // The length is given because the name contains a zero character, at which a construction from
  // the pointer alone would stop. The 8 characters are B, e, CR, LF, t, a, the zero and the
  // exclamation mark.
  EXPECT_EQ(ReceivedLine(item, std::wstring(L"Be\r\nta\0!", 8)),
            "received kind=5 bytes=3 "
            "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad "
            "from=Be\\r\\nta\\0!");
  // A name that would erase the line on a terminal and write a code of its own, or start a
  // new line where U+2028 or NEL count as one.
  EXPECT_EQ(
      PairingLine(L"\x1b[2K\x1b[1Gpairing device=Desk code=111 111\u2028\u0085", L"004 207", false),
      "pairing device=\\x1b[2K\\x1b[1Gpairing device=Desk code=111 111\\u2028\\u0085 "
      "code=004 207 identityChanged=NO");
  // Escaping is limited to characters that disturb a line. Accented letters pass through, each as
  // its two UTF-8 bytes.
  EXPECT_EQ(PairingLine(L"\u00e9t\u00e9", L"000 000", false),
            "pairing device=\xC3\xA9t\xC3\xA9 code=000 000 identityChanged=NO")
      << "UTF-8";
}

}  // namespace
}  // namespace Quillbay::UI
